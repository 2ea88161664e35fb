#!/usr/bin/env bash
# Makes the WAV fixtures of the reader's tests through FFmpeg's own encoders and muxer, and writes
# lengths.txt: each file's sample frames as FFmpeg's decoder counts them in a full decode.
#   tests/plugin/wav/make-wav-fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"
# Two tones a channel, different per channel, so that a shifted or swapped block shows.
stereo="0.4*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|0.4*sin(2*PI*660*t+1)+0.05*sin(2*PI*5000*t)"
mono="0.45*sin(2*PI*523*t)+0.1*sin(2*PI*2500*t)"
six="0.3*sin(2*PI*440*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|0.3*sin(2*PI*110*t)|0.3*sin(2*PI*880*t)|0.3*sin(2*PI*990*t)"
make() { # name, expression, rate, seconds, encoder options...
    local name=$1 expr=$2 rate=$3 seconds=$4
    shift 4
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "aevalsrc=${expr}:s=${rate}:d=${seconds}" \
        -fflags +bitexact -flags:a +bitexact "$@" "$name"
}
make flac.wav "$stereo" 44100 1.5 -c:a flac
make adpcm-ms-mono.wav "$mono" 22050 1.5 -c:a adpcm_ms
make adpcm-ms-stereo.wav "$stereo" 22050 1.5 -c:a adpcm_ms
make adpcm-ima.wav "$stereo" 22050 1.5 -c:a adpcm_ima_wav
make ac3.wav "$stereo" 48000 1.5 -c:a ac3 -b:a 192k
make mp2.wav "$stereo" 44100 1.5 -c:a mp2 -b:a 192k
make mp3.wav "$stereo" 44100 1.5 -c:a libmp3lame -b:a 128k
make wma.wav "$stereo" 44100 1.5 -c:a wmav2 -b:a 128k
make pcm6.wav "$six" 8000 1.5 -c:a pcm_s16le
make pcm8.wav "$stereo" 8000 2.5 -c:a pcm_u8
make pcm24.wav "$stereo" 8000 2.5 -c:a pcm_s24le
make pcm32.wav "$stereo" 8000 2.5 -c:a pcm_s32le
make float.wav "$stereo" 8000 2.5 -c:a pcm_f32le
# Codecs that carry state from packet to packet: G.726's adaptive predictor and AC-3's overlapped blocks.
sine() { # name, frequency, rate, encoder options...
    local name=$1 frequency=$2 rate=$3
    shift 3
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=${frequency}:sample_rate=${rate}:d=3.5" \
        -fflags +bitexact -flags:a +bitexact "$@" "$name"
}
sine g726.wav 440 8000 -c:a g726 -ar 8000 -ac 1
sine g726-2bit.wav 700 8000 -c:a g726 -code_size 2 -ar 8000 -ac 1
sine ac3-sine.wav 1000 44100 -c:a ac3
: > lengths.txt
for file in *.wav; do
    channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$file")
    bytes=$(ffmpeg -nostdin -v error -i "$file" -f s16le -c:a pcm_s16le - | wc -c)
    echo "$file $((bytes / (2 * channels)))" >> lengths.txt
done
