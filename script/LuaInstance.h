#pragma once

// One run of a Lua script for one object at one time: an effect run (custom objects, filters, camera
// scripts, scene changes, text snippets) or a movement run. The instance holds the script lock and a
// state of its plug-in from construction to destruction, and is the current instance of its thread
// meanwhile: the script functions (LuaFunctions.cpp) find the run through current().
//
// Item values reach the script as data, never as source: "@local" keys become `local a,b=...` in
// front of the script (so line numbers stay) with the values passed as call arguments; other keys are
// fields of obj or globals set from C. Script expressions (items 100, 101) are evaluated in a bounded
// restricted state and copied in when they are plain data.
//
// Lua errors and C++ exceptions never cross: a host exception raised inside a script function ends the
// Lua call as a Lua error and is thrown again once lua_pcall has returned.

#include "script/LuaBase.h"

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Effect {
class ScriptEffect;
}

namespace Render {
class RenderAudioWorker;
}

namespace Media {
class ImageBuffer;
class RenderBuffer;
} // namespace Media

namespace Plugin {

// The font text loads of one run use; setfont changes it, every effect run starts from the defaults.
struct ScriptFont {
    std::string name; // empty: the default family
    double size = 40;
    int type = 0;
    std::array<float, 4> colour1{1, 1, 1, 1};
    std::array<float, 4> colour2{0, 0, 0, 1};
};

// The audio worker whose mix "audiobuffer" reads: the installed one, else the render service's.
Render::RenderAudioWorker* getScriptAudioWorker();
void setScriptAudioWorker(Render::RenderAudioWorker* worker);

class LuaInstance final : public ScriptPluginInstance {
public:
    // An effect run: the effect and its render target (which may stand for no object).
    LuaInstance(LuaBase& plugin, Effect::EffectBase& effect, Render::RenderVideoTarget& target);
    // A movement run.
    LuaInstance(LuaBase& plugin, const Effect::ScriptMovement& movement, const Effect::EffectItemNumber& item,
                const Render::SectionTime& time, const Effect::VideoContext& context);
    ~LuaInstance() override;
    LuaInstance(const LuaInstance&) = delete;
    LuaInstance& operator=(const LuaInstance&) = delete;
    // Instances come from a free list of the thread: a run allocates none once warm.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    void executeEffect(std::string_view scriptText) override;
    double executeMovement(std::string_view scriptText) override;
    void setObjectImage(std::shared_ptr<Media::ResourceBuffer> image) override {
        objectImage = std::move(image);
    }
    void setSceneChangeProgress(float progress) override { sceneChange = progress; }
    std::shared_ptr<Media::ResourceBuffer> takeObjectImage() override { return std::move(objectImage); }
    const std::string& getMessage() const override { return message; }

    // The object variables into obj, and back into the render target (video effects only).
    void setObjectVariables();
    void getObjectVariables();

    // The innermost instance of the calling thread, or null.
    static LuaInstance* current();
    // Runs `wait` with the script lock released at every level of this thread's runs, and takes it
    // again: a run that waits for another render thread must not hold up that thread's scripts.
    static void waitUnlocked(const std::function<void()>& wait);

    // Accessors that throw "not effect script." / "not movement script." when the run lacks the part.
    Render::RenderVideoTarget& getRenderVideoTarget() const;
    Effect::EffectBase& getEffect() const;
    const Effect::ScriptMovement& getMovement() const;
    const Effect::EffectItemNumber& getEffectItem() const;
    const Render::SectionTime& getTargetSection() const;
    // The context the run evaluates in: the render target, or the movement's context.
    const Effect::VideoContext* getContext() const { return context_; }
    // The running script effect, or null.
    Effect::ScriptEffect* getScriptEffect() const { return scriptEffect_; }

    // A host exception that ended a script function; thrown again after the call.
    void setHostException(std::exception_ptr exception) {
        if (!hostException_)
            hostException_ = exception;
    }

    // Native code crashed inside the run: its state is closed, not pooled again.
    void markFaulted() { faulted_ = true; }

    const LuaModule& lua() const { return plugin_.getModule(); }
    Lua::lua_State* state() const { return state_; }
    bool isRestricted() const { return restrictedState_ != nullptr; }

private:
    // This thread's texts of one nesting depth, kept from run to run: a run copies its names and
    // builds its chunk in them without allocating once they have grown.
    struct RunText {
        std::string name;
        std::string folder;
        std::string chunk;
    };
    RunText& runText() const;
    RunText& text_ = runText();

public:
    std::string& scriptName = text_.name;
    std::string& scriptFolder = text_.folder; // ends in "/" when not empty
    bool legacyScript = false;
    std::string message;
    std::shared_ptr<Media::ResourceBuffer> objectImage;
    float sceneChange = 0;
    ScriptFont font;
    // Set when the script drew the object itself: the output step then has no image left to draw.
    bool drawState = false;
    // When the protected call started.
    std::chrono::steady_clock::time_point startTime;
    // The pixel functions' options and snapshot (ScriptBuffers.h); every effect run starts from these.
    struct PixelState {
        int type = 0; // 0 colour, 1 "rgb", 2 "yc"
        bool readFrame = false;
        bool writeFrame = false;
        int32_t blend = -1;
        // Straight-colour B8G8R8A8 pixels of the source, which is kept: the object image, or the frame.
        std::shared_ptr<Media::ImageBuffer> snapshot;
        std::shared_ptr<Media::ResourceBuffer> snapshotImage;
        const Media::RenderBuffer* snapshotFrame = nullptr;
    } pixel;
    // The temporary drawing buffer (the "tempbuffer" entry drawing goes to), or empty.
    std::shared_ptr<Media::ResourceBuffer> drawBuffer;

private:
    void enter(bool restricted);
    void setPackagePath();
    // Leaves the "@local" declarations' text in `prefix` and their values on the stack; returns their
    // count.
    int setScriptVariables(std::string& prefix);
    // Compiles (or finds) the chunk and leaves the function on the stack; false with the error on top.
    bool loadChunk(const std::string& chunk);
    // Runs the function below `arguments` values; throws through the error path. `shown` is the text
    // whose lines an error log shows.
    void call(int arguments, int results, std::string_view shown, const char* place);
    [[noreturn]] void raiseError(std::string_view shown);
    void restoreObjectTable();
    LuaBase::State& entry() const { return state_entry_ != nullptr ? *state_entry_ : *restrictedState_; }

    LuaBase& plugin_;
    LuaBase::State* state_entry_ = nullptr;
    std::unique_ptr<LuaBase::State> restrictedState_;
    Lua::lua_State* state_ = nullptr;
    Effect::EffectBase* effect_ = nullptr;
    Effect::ScriptEffect* scriptEffect_ = nullptr;
    Render::RenderVideoTarget* target_ = nullptr;
    const Effect::ScriptMovement* movement_ = nullptr;
    const Effect::EffectItemNumber* item_ = nullptr;
    const Render::SectionTime* section_ = nullptr;
    const Effect::VideoContext* context_ = nullptr;
    std::unique_lock<std::recursive_mutex> lock_;
    std::optional<ScriptWatch> watch_;
    LuaInstance* savedInstance_ = nullptr;
    const LuaModule* savedModule_ = nullptr;
    std::exception_ptr hostException_;
    bool faulted_ = false;
    // A limit (time or memory) stopped a call and the state kept what it piled up: not pooled again.
    bool spent_ = false;
    bool entered_ = false;
};

// Logs a script error at the SCRIPT level under the script's name: the message and, when it names a
// line of `shown`, that line with the one before and after.
void logScriptError(const std::string& scriptName, std::string_view message, std::string_view shown);

// Registers the "_G" and "obj" functions in a new state (obj left as a global table).
void registerScriptFunctions(const LuaModule& lua, Lua::lua_State* state);

} // namespace Plugin
