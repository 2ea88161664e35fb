/*
 * Loads the system, style and effect files, records the machine's values and scales the style
 * sizes for the screen. The `System` part is complete before the service's constructor body runs,
 * which binds the edit settings to its state file. Style readers run last and so see scaled sizes.
 * Both the system values and the readers must therefore be in place before the service is built.
 * Frame rates convert both ways through one table, with arithmetic as the fallback.
 */
#include "core/app/SettingService.h"

#include "core/log/Exception.h"
#include "core/log/StdError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <unistd.h>
#include <vector>

namespace Setting {
namespace {

constexpr const char* kSystemPlace = "Setting::SettingService::System::System";
constexpr std::int64_t kMegabyte = 1024 * 1024;

SystemValues& currentSystemValues() {
    static SystemValues values;
    return values;
}

std::vector<SettingService::StyleReader>& styleReaders() {
    // Function-local, so that registrations from other translation units' static initialisers find it
    // constructed whatever the initialisation order.
    static std::vector<SettingService::StyleReader> readers;
    return readers;
}

// The user's copy first; the installed copy only adds what it lacks.
void loadSettingsFile(::System::IniFile& file, const char* name) {
    file.loadFile(std::string("%AppData%/") + name);
    file.loadFile(std::string("%AppInstall%/") + name, true);
}

int installedMemoryMegabytes() {
    // `sysconf` can return -1 without touching `errno`; cleared here, a zero afterwards is
    // reported as EINVAL instead of a stale code.
    errno = 0;
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        throw ::System::Exception::fromErrno("sysconf", kSystemPlace, errno != 0 ? errno : EINVAL);
    std::int64_t megabytes = static_cast<std::int64_t>(pages) * pageSize / kMegabyte;
    return static_cast<int>(std::min<std::int64_t>(megabytes, INT_MAX));
}

// "rate/scale", or the rate alone for scale 1.
std::optional<std::pair<int, int>> parseRateScale(std::string_view text) {
    try {
        // "30000/1001" gives {30000, 1001} and "30" gives {30, 1}: without a slash, `substr` takes
        // the whole text.
        std::size_t slash = text.find('/');
        int rate = ::System::Std::stoi(text.substr(0, slash));
        int scale = slash == std::string_view::npos ? 1 : ::System::Std::stoi(text.substr(slash + 1));
        return std::pair{rate, scale};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> parseDouble(std::string_view text) {
    try {
        return ::System::Std::stod(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A size scaled for the screen: rounded half away from zero, at least 1. Nothing when `text` does not
// begin with an integer.
std::optional<std::string> scaleSize(std::string_view text, double scale) {
    int size = 0;
    try {
        size = ::System::Std::stoi(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Clamped while still a double, so the cast stays in range: 13 at 1.5 is 19.5 and becomes 20,
    // while a size of zero becomes 1.
    double scaled = std::clamp(std::round(size * scale), 1.0, static_cast<double>(INT_MAX));
    return std::to_string(static_cast<int>(scaled));
}

// "size[,family[,...]]": the size scaled, the family kept, anything after it dropped.
std::optional<std::string> scaleFont(std::string_view text, double scale) {
    // "12,Sans,bold" at 1.5 becomes "18,Sans"; a size that cannot be read leaves the whole entry
    // as it was.
    std::size_t comma = text.find(',');
    std::optional<std::string> size = scaleSize(text.substr(0, comma), scale);
    if (!size || comma == std::string_view::npos)
        return size;
    std::string_view family = text.substr(comma + 1);
    return *size + "," + std::string(family.substr(0, family.find(',')));
}

template <class Scale> void scaleSection(const SectionBinding& binding, double scale, Scale&& scaleValue) {
    // Collected first and written afterwards, so that the section is not changed while it is being
    // walked.
    std::vector<std::pair<std::string, std::string>> changes;
    binding.section().forEachValue([&](const std::string& key, const ::System::IniFile::VALUE& value) {
        // A count of windows, not a size.
        if (key == "ExplorerWindowNum")
            return;
        if (std::optional<std::string> scaled = scaleValue(value.text, scale))
            changes.emplace_back(key, std::move(*scaled));
    });
    for (auto& [key, text] : changes)
        binding.getValue(key).text = std::move(text);
}

} // namespace

// ---- SettingService::System ---------------------------------------------------------------------

SettingService::System::System() : stateFile(std::make_shared<::System::IniFile>()) {
    loadSettingsFile(file, "system.conf");

    using Clock = std::chrono::steady_clock;
    // Ticks per second, 1000000000 for a nanosecond clock; `startTime` counts the same ticks.
    frequency = Clock::period::den / Clock::period::num;
    startTime = Clock::now().time_since_epoch().count();

    const SystemValues& values = systemValues();
    screenX = values.screenX;
    screenY = values.screenY;
    screenWidth = values.screenWidth;
    screenHeight = values.screenHeight;
    keyboardDelay = values.keyboardDelay;
    keyboardRepeat = values.keyboardRepeat;
    try {
        installedMemory = installedMemoryMegabytes();
    } catch (const std::exception&) {
        // The factory has logged why; assume a common size.
        installedMemory = 16384;
    }

    stateFile->loadFile("%AppData%/tavrin2.ini");
    stateFile->setSaveOnDestroy(true);
}

// Looks for a table key equal to the rate, compared exactly, and takes its "rate/scale" value. A
// matching key whose value cannot be parsed leaves `found` empty, so the search goes on to later
// keys.
std::pair<int, int> SettingService::System::getRateScale(double framesPerSecond) const {
    std::optional<std::pair<int, int>> found;
    frameRate.section().forEachValue([&](const std::string& key, const ::System::IniFile::VALUE& value) {
        if (found)
            return;
        std::optional<double> entryRate = parseDouble(key);
        if (!entryRate || *entryRate != framesPerSecond)
            return;
        found = parseRateScale(value.text);
    });
    if (found)
        return *found;

    // Non-finite rates end up as 0/1.
    double micro = std::isfinite(framesPerSecond) ? std::round(framesPerSecond * 1e6) : 0.0;
    // Keeps the value within 64 bits, as converting a larger double would be undefined.
    micro = std::clamp(micro, -1e18, 1e18);
    auto rate = static_cast<std::int64_t>(micro);
    std::int64_t scale = 1000000;
    // Drops shared factors of ten only: 29.97 starts as 29970000/1000000 and ends as 2997/100, and
    // 60 ends as 60/1.
    while (scale > 1 && rate % 10 == 0) {
        rate /= 10;
        scale /= 10;
    }
    rate = std::clamp<std::int64_t>(rate, INT_MIN, INT_MAX);
    return {static_cast<int>(rate), static_cast<int>(scale)};
}

// The reverse lookup matches the pair as written, without reducing it: 60/2 does not find an entry
// for 30/1. An unparsable value is an empty optional, which never equals the pair.
double SettingService::System::getFrameRate(int rate, int scale) const {
    std::optional<double> found;
    frameRate.section().forEachValue([&](const std::string& key, const ::System::IniFile::VALUE& value) {
        if (found || parseRateScale(value.text) != std::pair{rate, scale})
            return;
        found = parseDouble(key);
    });
    return found ? *found : static_cast<double>(rate) / scale;
}

// ---- SettingService -----------------------------------------------------------------------------

SettingService::SettingService() {
    loadSettingsFile(styleFile, "style.conf");
    loadSettingsFile(effectFile, "effect.conf");
    editBinding_.emplace(editSet_, system.stateFile);
    applyHighDpi(systemValues().dpi);
    // Indexed: a reader may register another one, which then runs too.
    auto& readers = styleReaders();
    for (std::size_t i = 0; i < readers.size(); ++i)
        readers[i](*this);
}

SettingService::~SettingService() = default;

// Replaces the sizes in place, so a second call would scale them again; the constructor calls it
// once, before the style readers.
void SettingService::applyHighDpi(int dpi) {
    // Adding the key when missing lets the saved state file show the switch.
    int mode = system.stateFile->getValue("Direct3D", "HighDpiMode").toInt(0);
    if (mode == 0 || dpi == kStandardDpi || dpi <= 0)
        return;
    double scale = static_cast<double>(dpi) / kStandardDpi;
    system.dpiScale = scale;
    scaleSection(layout, scale, scaleSize);
    scaleSection(font, scale, scaleFont);
}

// `System` copies the screen and keyboard values when it is built, so a later call does not change
// those fields in an existing service.
void setSystemValues(const SystemValues& values) {
    currentSystemValues() = values;
}

const SystemValues& systemValues() {
    return currentSystemValues();
}

// Returns a value so that a static variable's initialiser can make the call. A reader added after
// the service's constructor has finished does not run for that service.
bool registerStyleReader(SettingService::StyleReader reader) {
    styleReaders().push_back(std::move(reader));
    return true;
}

} // namespace Setting
