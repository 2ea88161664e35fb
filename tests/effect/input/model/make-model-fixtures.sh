#!/bin/sh
# Makes the model input's fixtures: a 16 x 16 picture by FFmpeg's test source encoder as the texture,
# and two small OBJ models with their materials, written here as a modelling program's exporter lays
# them out (comments, named objects, smoothing groups, quads).
#   square.obj: the picture upright on a square of 0.16 units (16 pixels at 100 %; y up, the
#               picture's top row at v = 0) and a green square of 0.08 units to its right;
#   depth.obj:  a green square 0.2 units in front of a larger red one, written first.
# Run from anywhere; the files land beside this script. Needs ffmpeg.
set -eu
here=$(cd "$(dirname "$0")" && pwd)

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=16x16:rate=1" -frames:v 1 \
    -pix_fmt rgba -flags +bitexact "$here/square.png"

cat > "$here/square.mtl" <<'MTL'
# Materials of square.obj and depth.obj
newmtl picture
Ns 250.000000
Ka 1.000000 1.000000 1.000000
Kd 1.000000 1.000000 1.000000
Ks 0.500000 0.500000 0.500000
d 1.000000
illum 2
map_Kd square.png

newmtl green
Kd 0.000000 1.000000 0.000000
d 1.000000
illum 1

newmtl red
Kd 1.000000 0.000000 0.000000
d 1.000000
illum 1
MTL

cat > "$here/square.obj" <<'OBJ'
# Textured square and a green square beside it
mtllib square.mtl
o Picture
v -0.080000 -0.080000 0.000000
v 0.080000 -0.080000 0.000000
v 0.080000 0.080000 0.000000
v -0.080000 0.080000 0.000000
vt 0.000000 1.000000
vt 1.000000 1.000000
vt 1.000000 0.000000
vt 0.000000 0.000000
vn 0.0000 0.0000 -1.0000
usemtl picture
s off
f 1/1/1 2/2/1 3/3/1 4/4/1
o Side
v 0.120000 -0.040000 0.000000
v 0.200000 -0.040000 0.000000
v 0.200000 0.040000 0.000000
v 0.120000 0.040000 0.000000
usemtl green
s off
f 5//1 6//1 7//1 8//1
OBJ

cat > "$here/depth.obj" <<'OBJ'
# A near green square written before a far, larger red one
mtllib square.mtl
o Near
v -0.080000 -0.080000 -0.200000
v 0.080000 -0.080000 -0.200000
v 0.080000 0.080000 -0.200000
v -0.080000 0.080000 -0.200000
vn 0.0000 0.0000 -1.0000
usemtl green
s off
f 1//1 2//1 3//1 4//1
o Far
v -0.120000 -0.120000 0.200000
v 0.120000 -0.120000 0.200000
v 0.120000 0.120000 0.200000
v -0.120000 0.120000 0.200000
usemtl red
s off
f 5//1 6//1 7//1 8//1
OBJ
