#pragma once

// The settings service: the installed settings files (system.conf, style.conf, effect.conf), the shared
// state file in which every service and window keeps its options, the defaults of new scenes, and the
// system values that input handling needs. The entry point creates it before anything else and
// releases it last, so that the state file is written once, after every owner has saved into it.
//
// Each settings file is read from "%AppData%" first; the copy installed beside the program fills the
// keys the user's copy lacks.
//
// Threads: built and destroyed on the main thread, before the first worker starts and after the last
// one stopped. While it lives, any thread may read through the const lookups (SectionBinding::section,
// findValue, getRateScale, getFrameRate); getValue, which may add a key, and every write belong to the
// main thread.
// Ownership: the service owns its files. The state file is shared: every Binding made from stateFile()
// holds it, and it is written when the last holder lets go.

#include "core/app/Config.h"
#include "core/file/IniFile.h"
#include "core/app/Singleton.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Setting {

// What the desktop tells about the screen and the keyboard. The platform layer reads it before the
// settings service starts (setSystemValues); without a desktop to ask, the defaults stand.
struct SystemValues {
    // The virtual screen: the bounds of every monitor together, in pixels.
    int screenX = 0;
    int screenY = 0;
    int screenWidth = 1920;
    int screenHeight = 1080;
    int dpi = 96;
    int keyboardDelay = 500;  // ms before a held key repeats
    int keyboardRepeat = 100; // ms between repeats
};

// Main thread, before the settings service is created; a service already running keeps what it read.
void setSystemValues(const SystemValues& values);
const SystemValues& systemValues();

// One named section of a settings file.
class SectionBinding {
public:
    SectionBinding(::System::IniFile& file, const char* section) : file_(&file), name_(section) {}

    ::System::IniFile& file() const { return *file_; }
    const char* name() const { return name_; }
    // The section, or the shared empty one when the file has none.
    ::System::IniFile::SectionRef section() const { return file_->findSection(name_); }
    // The value, or the shared empty value; never changes the file.
    const ::System::IniFile::VALUE& findValue(std::string_view key) const { return section().findValue(key); }
    // The value, added empty when missing, so that a conversion without a default fails naming the
    // file, section and key. Main thread only.
    ::System::IniFile::VALUE& getValue(std::string_view key) const { return file_->getValue(name_, key); }

private:
    ::System::IniFile* file_;
    const char* name_;
};

class SettingService : public ::System::SingletonAccess<SettingService> {
public:
    // Reads the style values one part of the program needs; see registerStyleReader.
    using StyleReader = std::function<void(SettingService&)>;

    static constexpr int kStandardDpi = 96;

    // system.conf, the shared state file, and what the platform tells about input, screen and memory.
    // Inside SettingService this name hides the namespace: spell that one `::System`.
    class System {
    public:
        System();
        System(const System&) = delete;
        System& operator=(const System&) = delete;

        // The rate and scale of a frame rate: a "FrameRate" entry whose key reads as exactly
        // `framesPerSecond`, else the decimal fraction reduced by powers of ten (29.97 -> 2997/100).
        std::pair<int, int> getRateScale(double framesPerSecond) const;
        // The key of a "FrameRate" entry holding exactly rate/scale, so that the table decides how a
        // rate such as 30000/1001 is shown; else rate / scale.
        double getFrameRate(int rate, int scale) const;

        ::System::IniFile file; // system.conf
        SectionBinding config{file, "Config"};
        SectionBinding frameRate{file, "FrameRate"};
        SectionBinding keyCode{file, "KeyCode"};
        SectionBinding presetExclude{file, "PresetExclude"};

        // "%AppData%/tavrin2.ini"; saved when the last holder releases it.
        std::shared_ptr<::System::IniFile> stateFile;

        // Read once at construction.
        int keyboardDelay = 500;  // ms before a held key repeats
        int keyboardRepeat = 100; // ms between repeats
        int caretBlinkTime = 500; // ms
        int dragWidth = 6;        // pixels a pressed pointer may move before a drag starts
        int dragHeight = 6;
        int doubleClickTime = 500; // ms
        int screenX = 0;           // the virtual screen, pixels
        int screenY = 0;
        int screenWidth = 1920;
        int screenHeight = 1080;
        int installedMemory = 0;      // MB of physical memory
        int videoMemoryLimit = 65536; // MB; the largest video memory cache offered
        double dpiScale = 1.0;        // set by SettingService::applyHighDpi
        // Steady clock ticks at start-up and ticks per second, for clocks relative to start-up.
        std::int64_t startTime = 0;
        std::int64_t frequency = 0;
    };

    // Loads the files and the "Edit" values, applies the high-DPI scaling for the DPI of systemValues(),
    // then calls every
    // registered style reader once, in registration order. A failing reader fails the construction.
    SettingService();
    // Saves "Edit" into the state file and releases the files; the installed files are not written.
    ~SettingService();
    SettingService(const SettingService&) = delete;
    SettingService& operator=(const SettingService&) = delete;

    std::shared_ptr<::System::IniFile> stateFile() const { return system.stateFile; }
    std::pair<int, int> getRateScale(double framesPerSecond) const {
        return system.getRateScale(framesPerSecond);
    }
    double getFrameRate(int rate, int scale) const { return system.getFrameRate(rate, scale); }

    // When "HighDpiMode" of the state file's "Direct3D" section is non-zero (the key is added empty when
    // missing) and `dpi` is not 96: scales every "Layout" value and the size of every "Font" value of
    // style.conf by dpi / 96, and records the factor as system.dpiScale. Values that do not begin with
    // an integer stay as they are. Construction runs it once with the system DPI; each further call
    // scales again.
    void applyHighDpi(int dpi);

    System system;

    ::System::IniFile styleFile; // style.conf
    SectionBinding color{styleFile, "Color"};
    SectionBinding layout{styleFile, "Layout"};
    SectionBinding font{styleFile, "Font"};
    SectionBinding format{styleFile, "Format"};

    ::System::IniFile effectFile; // effect.conf

    // Section "Edit" of the state file: defaults of new scenes and of the editing grids. The edit
    // service keeps its own keys in the same section.
    std::int32_t projectWidth = 0;
    std::int32_t projectHeight = 0;
    std::int32_t projectVideoRate = 0;
    std::int32_t projectVideoScale = 0;
    std::int32_t projectAudioRate = 0;
    float tempoBeatPerMinute = 0;
    std::int32_t tempoBeatTime = 0;
    float tempoOffsetTime = 0;
    std::int32_t gridWidth = 0;
    std::int32_t gridHeight = 0;
    std::string gridX;
    std::string gridY;
    float gridStep = 0;
    float gridRange = 0;
    std::int32_t enableEnterSubmit = 0;
    std::int32_t dragAutoScrollRatio = 0;

private:
    ::System::Config::ParameterSet editSet_{"Edit"};
    ::System::Config::Int projectWidthParameter_{editSet_, "ProjectWidth", &projectWidth, 1920};
    ::System::Config::Int projectHeightParameter_{editSet_, "ProjectHeight", &projectHeight, 1080};
    ::System::Config::Int projectVideoRateParameter_{editSet_, "ProjectVideoRate", &projectVideoRate, 30};
    ::System::Config::Int projectVideoScaleParameter_{editSet_, "ProjectVideoScale", &projectVideoScale, 1};
    ::System::Config::Int projectAudioRateParameter_{editSet_, "ProjectAudioRate", &projectAudioRate, 44100};
    ::System::Config::Float tempoBeatPerMinuteParameter_{editSet_, "TempoBeatPerMinute", &tempoBeatPerMinute,
                                                         120.0f};
    ::System::Config::Int tempoBeatTimeParameter_{editSet_, "TempoBeatTime", &tempoBeatTime, 4};
    ::System::Config::Float tempoOffsetTimeParameter_{editSet_, "TempoOffsetTime", &tempoOffsetTime, 0.0f};
    ::System::Config::Int gridWidthParameter_{editSet_, "GridWidth", &gridWidth, 200};
    ::System::Config::Int gridHeightParameter_{editSet_, "GridHeight", &gridHeight, 200};
    ::System::Config::String gridXParameter_{editSet_, "GridX", &gridX, "16,-16"};
    ::System::Config::String gridYParameter_{editSet_, "GridY", &gridY, "16,-16"};
    ::System::Config::Float gridStepParameter_{editSet_, "GridStep", &gridStep, 200.0f};
    ::System::Config::Float gridRangeParameter_{editSet_, "GridRange", &gridRange, 10000.0f};
    ::System::Config::Int enableEnterSubmitParameter_{editSet_, "EnableEnterSubmit", &enableEnterSubmit, 0};
    ::System::Config::Int dragAutoScrollRatioParameter_{editSet_, "DragAutoScrollRatio", &dragAutoScrollRatio,
                                                        50};
    // Made once style.conf and effect.conf are loaded; last, so that it saves before anything goes.
    std::optional<::System::Config::Binding> editBinding_;
};

// Adds a style reader to the process-wide list that every SettingService calls, in registration order,
// at the end of its construction. Meant for static registration before main
// (`static bool registered = Setting::registerStyleReader(readStyle);`), or on the main thread while no
// service exists. Returns true.
bool registerStyleReader(SettingService::StyleReader reader);

} // namespace Setting
