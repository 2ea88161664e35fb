/*
 * Draws the current object as many copies of its image or vertices, all in one draw. outputVideo
 * chooses the source vertices, lets buildParticles append one placed copy per live emission, then
 * lends the finished list to the target while drawObject runs. The small vector and matrix types
 * here work in double and are narrowed to float only when a placement is complete. Particle
 * positions already contain the emitter's X, Y and Z, so the shift that getOutputView adds is
 * taken out for the length of the draw.
 */
#include "effect/output/ParticleOutput.h"

#include "core/HashSequence.h"
#include "edit/model/Object.h"
#include "effect/EffectService.h"
#include "effect/input/FigureLoad.h"
#include "effect/output/BlendModeList.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace Effect {

namespace {

namespace Hash = System::HashSequence;

// Larger matrix entries could overflow single precision once a vertex goes through them.
constexpr double kLargestEntry = 1e24;

double radians(double degrees) {
    return degrees * (std::numbers::pi / 180);
}

// The item at `time` frames; a constant item needs no section lookup. Times stay within the frame
// numbers a section lookup takes.
double valueAt(const EffectItemNumber& item, const VideoContext& context, double time) {
    if (EffectItemNumber::isDefaultMovement(item.movement))
        return item.valueAt(0);
    constexpr double kFirst = std::numeric_limits<int32_t>::min(),
                     kLast = std::numeric_limits<int32_t>::max();
    return item.getValueAtTime(context, std::clamp(time, kFirst, kLast));
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    // The unit vector, or zero for a zero or unmeasurable vector.
    Vec3 normalised() const {
        // An overflowing length is infinite and a NaN fails the comparison, so both give the zero
        // vector that callers test with isZero.
        const double l = length();
        return l > 0 && std::isfinite(l) ? *this * (1 / l) : Vec3{};
    }
};

// A placement for row vectors: p' = p L + t.
struct Affine {
    double l[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};

    // This, then `o`.
    Affine then(const Affine& o) const {
        // From (p L1 + t1) L2 + t2 the new linear part is L1 L2 and the new offset t1 L2 + t2. An
        // offset made earlier is therefore turned as well: (10, 0, 0) followed by 90 degrees about
        // Z becomes (0, 10, 0).
        Affine r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                r.l[i][j] = l[i][0] * o.l[0][j] + l[i][1] * o.l[1][j] + l[i][2] * o.l[2][j];
        }
        for (int j = 0; j < 3; ++j)
            r.t[j] = t[0] * o.l[0][j] + t[1] * o.l[1][j] + t[2] * o.l[2][j] + o.t[j];
        return r;
    }
    void translate(const Vec3& by) {
        t[0] += by.x;
        t[1] += by.y;
        t[2] += by.z;
    }
    // Row-vector layout, with the offset in elements 12 to 14. The negated comparison also rejects
    // NaN. On false the matrix has been written all the same, so the caller has to discard it.
    bool toMatrix(Media::Matrix4& m) const {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i * 4 + j] = static_cast<float>(l[i][j]);
            m[i * 4 + 3] = 0;
            m[12 + i] = static_cast<float>(t[i]);
        }
        m[15] = 1;
        for (double v : {l[0][0], l[0][1], l[0][2], l[1][0], l[1][1], l[1][2], l[2][0], l[2][1], l[2][2],
                         t[0], t[1], t[2]})
            if (!(std::abs(v) <= kLargestEntry))
                return false;
        return true;
    }
};

// About the unit axis n by `angle` degrees: p cos + (n x p) sin + n (n . p)(1 - cos).
Affine turnAbout(const Vec3& n, double angle) {
    // Row i is the image of axis i. The loop fills the symmetric part and the six lines after it
    // add n x p. The axis must have length 1: a zero axis would give a scaling by cos, which is
    // why callers test isZero first.
    const double a = radians(angle), c = std::cos(a), s = std::sin(a), k = 1 - c;
    Affine r;
    const double v[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.l[i][j] = (i == j ? c : 0) + k * v[i] * v[j];
    r.l[1][0] -= s * n.z;
    r.l[2][0] += s * n.y;
    r.l[0][1] += s * n.z;
    r.l[2][1] -= s * n.x;
    r.l[0][2] -= s * n.y;
    r.l[1][2] += s * n.x;
    return r;
}

// Takes the emitter's own position out of the context's for the draw and lends the context the
// particle list; both go back on every exit.
class DrawScope {
public:
    DrawScope(Render::RenderVideoTarget& target, const std::shared_ptr<Media::VertexList>& particles,
              float dx, float dy, float dz)
        : target_(target), list_(std::exchange(target.vertexList, particles)), dx_(dx), dy_(dy), dz_(dz) {
        target.drawParam.ox -= dx;
        target.drawParam.oy -= dy;
        target.drawParam.oz -= dz;
    }
    ~DrawScope() {
        target_.drawParam.ox += dx_;
        target_.drawParam.oy += dy_;
        target_.drawParam.oz += dz_;
        target_.vertexList = std::move(list_);
    }
    // A copy would put the offsets and the list back a second time.
    DrawScope(const DrawScope&) = delete;
    DrawScope& operator=(const DrawScope&) = delete;

private:
    Render::RenderVideoTarget& target_;
    std::shared_ptr<Media::VertexList> list_;
    float dx_, dy_, dz_;
};

} // namespace

ParticleOutput::ParticleOutput()
    : BuiltinEffect(kOutput, kVideo, kVideo, "", false),
      blend(itemList, "合成モード", 0, getBlendModeList()) {
    positionGroup = &group;
    zoomItem = &zoom;
    rotationItem = &rotation;
    // outputVideo assigns the corners by index, so all four must exist before the first draw.
    quad_.vertices.resize(4, Media::XYZ_UV{});
}

EffectDefine* ParticleOutput::getDefaultInputEffect() {
    EffectService* registry = EffectService::Get();
    return registry != nullptr ? registry->findEffectIfAny(FigureLoad::kName) : nullptr;
}

Render::DrawParam ParticleOutput::getOutputView(Render::RenderVideoTarget& target) {
    Render::DrawParam view = target.drawParam;
    // outputVideo makes the same test when it works out what DrawScope must take away; the two
    // conditions have to stay alike.
    if (target.frameSpaceMark == 0) {
        view.ox += static_cast<float>(x.getValue(target));
        view.oy += static_cast<float>(y.getValue(target));
        view.oz += static_cast<float>(z.getValue(target));
    }
    if (blend.value != 0)
        view.setBlend(blend.value);
    // Below 1, so that under a camera the object is ordered and drawn with the translucent ones, as its
    // particles are.
    if (transparency.getValue(target) > 0)
        view.alpha *= 0.999999f;
    return view;
}

int32_t ParticleOutput::buildParticles(const VideoContext& context, const Media::VertexList& source,
                                       Media::VertexList& out) const {
    const Edit::Object* object = context.getObject();
    const int32_t rate = context.getSceneRate(), scale = context.getSceneScale();
    // The frequency is read once, at the drawn time, and spaces all emissions of the object
    // evenly.
    const double f = frequency.getValue(context);
    if (object == nullptr || rate <= 0 || scale <= 0 || !(f > 0))
        return 0;
    const double framesPerSecond = static_cast<double>(rate) / scale;
    const double start = object->start;
    // One division last: a whole number of emissions comes out whole.
    const double since = (context.getTime() - start) * scale * f / rate;
    // At 30 frames per second, a frequency of 20 and 46 frames after the start, since is 30.667:
    // emission 30 is the newest, and 0.667 of an interval has passed since it. Times before the
    // start give nothing.
    if (!(since >= 0))
        return 0;
    // Emission indices beyond any real object; keeps the conversion defined.
    const double whole = std::floor(std::min(since, 9.0e15));
    // The cap lies below 2^53, so the value is still an exact integer as a double.
    const auto newest = static_cast<int64_t>(whole);
    const double fraction = since - whole;
    // The moment the last frame is over, moved earlier by the adjustment in seconds: an end of 99
    // and 1 second at 30 frames per second give 70.
    const double end = static_cast<double>(object->end) + 1 - endAdjust.getValue(context) * framesPerSecond;

    // The shift is done unsigned, so a large layer index cannot overflow a signed value. Layer 2
    // with start 100 gives 131172.
    const int32_t seed =
        static_cast<int32_t>(static_cast<uint32_t>(object->layerIndex) << 16) ^ object->start;
    const uint64_t seedWord = Hash::widen(seed);
    const double objectLength = static_cast<double>(object->end) - object->start;
    auto position = [&](double time) {
        return Vec3{valueAt(x, context, time), valueAt(y, context, time), valueAt(z, context, time)};
    };

    int32_t added = 0;
    // Skipped slots count towards the limit too. At 500 emissions per second the 10000 slots reach
    // back 20 seconds, and older particles are not drawn.
    for (int32_t i = 0; i < kMaxSlots; ++i) {
        const int64_t k = newest - i;
        if (k < 0)
            break;
        const double e = static_cast<double>(k) * rate / (f * scale) + start;
        // Not a break: the newest emissions may lie past the end while older ones are still in
        // flight.
        if (e > end)
            continue;
        // Seconds since emission: i whole intervals plus the part already passed. With i = 2, a
        // fraction of 0.667 and a frequency of 20 this is about 0.133.
        const double age = i / f + fraction / f;
        // Items are read at the emission frame, so a particle keeps the settings it was born with
        // when they change later.
        const auto at = [&](const EffectItemNumber& item) { return valueAt(item, context, e); };

        const double life = at(lifetime);
        // A lifetime of 0 means no limit. The walk goes on after an expired particle because an
        // older one may have been given a longer life.
        if (life > 0 && age > life)
            continue;
        // The order of the draws is part of the look: spread first, then the random position if
        // enabled, then four for the 3D rotation. Adding or moving one changes the particles in
        // existing projects.
        Hash::Draws draws(Hash::start(static_cast<uint64_t>(k), seedWord));
        const double size = at(zoom) + at(zoomSpeed) * age;
        if (!(size > 0))
            continue;
        // In percent: a transparency of 20 with a fade speed of 40 reaches 80 after 1.5 seconds,
        // an opacity of 0.2. Negative values are clamped to full opacity below.
        const double fade = at(transparency) + at(fadeSpeed) * age;
        if (!(fade < 100))
            continue;
        const float opacity = static_cast<float>(std::clamp(1 - fade * 0.01, 0.0, 1.0));
        // Uniform acceleration: speed 400 and acceleration -100 give 800 - 200 = 600 after 2
        // seconds.
        const double travel = at(speed) * age + 0.5 * at(acceleration) * age * age;
        const double fall = 0.5 * at(gravity) * age * age;
        const double theta = at(direction) + at(spread) * (draws.nextUniform() - 0.5);
        const double turns = at(rotationSpeed) * 360 * age;
        const double spin = at(rotation) + turns;

        double p = e;
        if (randomPosition.value)
            p = static_cast<float>(start) + static_cast<float>(objectLength) * draws.nextUniform();
        const Vec3 emitter = position(p);
        Vec3 v, n;
        if (directionFromMotion.value || rotationFromMotion.value) {
            // Points from the next frame's position back to this one, against the motion. The
            // horizontal axis n is perpendicular to it and is zero when the emitter stands still
            // or moves straight along Y.
            v = (emitter - position(p + 1)).normalised();
            n = Vec3{-v.z, 0, v.x}.normalised();
        }

        Affine m;
        if (randomRotation3D.value) {
            const double a = draws.nextUniform(), b = draws.nextUniform();
            const double c = draws.nextUniform(), d = draws.nextUniform();
            // A uniform height and a uniform angle spread the axes evenly over the sphere. The max
            // keeps rounding from handing sqrt a negative number.
            const double axisZ = 2 * c - 1, phi = (2 * d - 1) * std::numbers::pi;
            const double r = std::sqrt(std::max(0.0, 1 - axisZ * axisZ));
            m = turnAbout(Vec3{r * std::cos(phi), r * std::sin(phi), axisZ}.normalised(),
                          a * 360 + b * turns);
        } else {
            m = turnAbout({0, 0, 1}, spin);
        }
        // The offset is still zero here, so only the image is scaled and not the travel added
        // later.
        for (auto& row : m.l)
            for (double& value : row)
                value *= size * 0.01;
        // Turns the image's Y axis onto v. The clamp keeps a rounded v.y inside the domain of
        // acos.
        if (rotationFromMotion.value && !n.isZero())
            m = m.then(turnAbout(n, -std::acos(std::clamp(v.y, -1.0, 1.0)) * (180 / std::numbers::pi)));
        if (directionFromMotion.value) {
            m.translate(v * travel);
            // The turn comes before the emitter position is added, so it pivots on the emission
            // point and carries both image and travel. Flipping the angle for a negative n.z keeps
            // the sense of rotation about Z the same for either direction of motion.
            if (!n.isZero())
                m = m.then(turnAbout(n, n.z < 0 ? -theta : theta));
            m.translate({emitter.x, emitter.y + fall, emitter.z});
        } else {
            // An angle of 0 travels along +Y and 90 along -X. The fall is added outside the
            // rotation, so gravity acts along Y whatever the direction.
            const double t = radians(theta);
            m.translate(
                {emitter.x - travel * std::sin(t), emitter.y + travel * std::cos(t) + fall, emitter.z});
        }

        Media::Matrix4 matrix;
        if (!m.toMatrix(matrix))
            continue;
        out.append(source, matrix, opacity);
        ++added;
    }
    return added;
}

void ParticleOutput::outputVideo(Render::RenderVideoTarget& target, Media::RenderBuffer& frame,
                                 const std::shared_ptr<Media::ResourceBuffer>& image) {
    target.fixedSizeMark = 1;
    // Held until after the draw, since the target uses particles_ until then. The scope below is
    // destroyed first, so the list is handed back before the lock opens.
    std::lock_guard lock(listMutex_);
    const Media::VertexList* source = target.vertexList.get();
    if (source == nullptr) {
        if (image == nullptr)
            return;
        // Half sizes centre the quad on the origin, about which particles turn and scale: a 200 by
        // 100 image spans -100 to 100 and -50 to 50.
        const float w = static_cast<float>(image->getWidth()) * 0.5f;
        const float h = static_cast<float>(image->getHeight()) * 0.5f;
        quad_.vertices[0] = {-w, -h, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        quad_.vertices[1] = {w, -h, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
        quad_.vertices[2] = {w, h, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
        quad_.vertices[3] = {-w, h, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f};
        quad_.markChanged();
        source = &quad_;
    }
    // A new list only when the input's kind of vertices changes.
    if (particles_ == nullptr || *particlesKind_ != typeid(*source)) {
        particles_ = source->createInstance();
        // type_info objects live as long as the program, so keeping the address is enough.
        particlesKind_ = &typeid(*source);
    }
    particles_->clear();
    if (buildParticles(target, *source, *particles_) == 0)
        return;
    // drawObject adds the emitter's current position back through getOutputView; each particle already
    // holds its own.
    const bool placed = target.frameSpaceMark == 0;
    // With X at 300 the offset drops by 300 here and getOutputView adds 300 again, leaving just
    // the position in the vertices.
    const DrawScope scope(target, particles_, placed ? static_cast<float>(x.getValue(target)) : 0.0f,
                          placed ? static_cast<float>(y.getValue(target)) : 0.0f,
                          placed ? static_cast<float>(z.getValue(target)) : 0.0f);
    drawObject(target, frame, image.get());
}

} // namespace Effect
