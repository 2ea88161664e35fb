/*
 * Writes exported frames as image files: one PNG or JPEG of the cursor's frame, or a numbered
 * series over the whole export. Each writer holds the user's options, binds them to a section of
 * the state file and creates the output file once a path is picked. The output files' save methods
 * all end in saveFrame, which fetches a picture in a fitting format and passes it to the encoder.
 * The numbered series also needs prepare to succeed before save, since that sets the image kind
 * and the parts of the file names.
 */
#include "plugin/output/ImageFileSave.h"

#include "core/file/IniFile.h"
#include "core/log/Exception.h"
#include "media/image/ImageService.h"
#include "plugin/output/OutputText.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace Plugin {

// Ties a writer's option fields to a state file section. It works on pointers to the writer's own
// fields, so it must not outlive them; a null pointer means that the writer lacks that option.
class ImageWriterSettings {
public:
    ImageWriterSettings(const std::string& section, int32_t* transparent, int32_t* quality,
                        std::shared_ptr<System::IniFile> stateFile)
        : name_(section), set_(name_.c_str()) {
        if (transparent != nullptr)
            transparent_.emplace(set_, "transparent", transparent, 1);
        if (quality != nullptr)
            quality_.emplace(set_, "quality", quality, 90);
        // Made last, when the options are already in the set, and taken down first by the
        // destructor, while the set and the options still exist.
        binding_.emplace(set_, std::move(stateFile));
    }
    ~ImageWriterSettings() { binding_.reset(); }

private:
    // Declared ahead of set_, which is constructed from this string's characters; members are
    // destroyed in reverse, so the characters also outlast the set.
    std::string name_;
    System::Config::ParameterSet set_;
    std::optional<System::Config::Int> transparent_;
    std::optional<System::Config::Int> quality_;
    std::optional<System::Config::Binding> binding_;
};

namespace {

constexpr const char* kPngWithAlpha = "PNGファイル(透過付き)";
constexpr const char* kPngWithoutAlpha = "PNGファイル(透過無し)";

std::unique_ptr<ImageWriterSettings> bindSettings(const std::string& section, int32_t* transparent,
                                                  int32_t* quality,
                                                  std::shared_ptr<System::IniFile> stateFile) {
    // Without a state file nothing is bound, and the writer's fields simply keep their values.
    if (stateFile == nullptr)
        return nullptr;
    return std::make_unique<ImageWriterSettings>(section, transparent, quality, std::move(stateFile));
}

std::string qualityText(int32_t quality) {
    return translateDialog("JPEG品質") + ":" + std::to_string(quality);
}

// The encoder's quality range, whatever the state file says.
Media::ImageEncoderOption jpegQuality(int32_t quality) {
    // Maps percent to the encoder's 0.01 to 1.0: 90 becomes 0.9, while 0 is raised to 1 and gives
    // 0.01, and 150 is cut to 100 and gives 1.0.
    return {"ImageQuality", static_cast<float>(std::clamp(quality, 1, 100)) / 100.0f};
}

void encodeFrame(const Media::ImageBuffer& image, const std::string& path, bool jpeg, bool transparent,
                 int32_t quality) {
    // Transparency matters only for PNG and quality only for JPEG; each branch ignores the other's
    // option.
    if (jpeg) {
        const Media::ImageEncoderOption option = jpegQuality(quality);
        Media::ImageService::saveToFile(path, image.pixels.data(), image.width, image.height, image.pitch,
                                        Media::ImageSourceFormat::Bgr32, Media::ImageContainer::Jpeg,
                                        &option);
    } else {
        Media::ImageService::saveToFile(path, image.pixels.data(), image.width, image.height, image.pitch,
                                        transparent ? Media::ImageSourceFormat::Pbgra32
                                                    : Media::ImageSourceFormat::Bgr32,
                                        Media::ImageContainer::Png);
    }
}

// Saves `frame` of the export as PNG (transparent or opaque) or JPEG; false when it could not be had.
// A failed write names the image file, with the cause below it, as `place`'s failure.
bool saveFrame(OutputFile& file, int32_t frame, const std::string& path, bool jpeg, bool transparent,
               int32_t quality, const char* place) {
    // Must stay in step with encodeFrame: only a transparent PNG asks for the format with alpha,
    // and only there are the pixels declared as Pbgra32. Every other case uses the X8 format and
    // Bgr32.
    const uint32_t format =
        !jpeg && transparent ? Media::PixelFormat::B8G8R8A8_UNORM : Media::PixelFormat::B8G8R8X8_UNORM;
    const std::shared_ptr<Media::ImageBuffer> image = file.getVideoFrame(frame, format, false);
    if (!image)
        return false;
    // Only the encoding is wrapped. A failure thrown while fetching the frame passes through
    // unchanged, as it says nothing about the image file.
    try {
        encodeFrame(*image, path, jpeg, transparent, quality);
    } catch (const std::runtime_error& failure) {
        throw System::Exception::fromMessageFormat(place, "failed to write file.", "%s\n\n%s", path.c_str(),
                                                   failure.what());
    }
    return true;
}

} // namespace

// ---- PNG ----------------------------------------------------------------------------------------

PngFileSave::PngFileSave()
    : OutputPlugin("PNGファイル出力", {{"PNG File (*.png)", "*.png"}},
                   kFlagVideo | kFlagSetting | kFlagImage) {}
PngFileSave::~PngFileSave() = default;

std::shared_ptr<OutputFile> PngFileSave::createOutputFile(const OutputScene& scene,
                                                          const OutputSources& sources) {
    const std::optional<std::string> path = pickSaveFile(scene, {}, true, true);
    if (!path)
        return nullptr;
    return std::make_shared<PngFileSaveFile>(*path, scene, sources, *this);
}

void PngFileSave::showSetting() {
    OutputDialogs* dialogs = outputDialogs();
    if (dialogs == nullptr)
        return;
    const std::string items[2] = {translateMenu(kPngWithAlpha), translateMenu(kPngWithoutAlpha)};
    // Item 0 is "with alpha" and item 1 "without", the reverse of the field's 1 and 0, so the
    // preselected item and the answer are both converted. Any other answer, such as a closed menu,
    // leaves the option as it was.
    const int32_t chosen = dialogs->popupMenu(items, 2, transparent != 0 ? 0 : 1);
    if (chosen == 0 || chosen == 1)
        transparent = chosen == 0 ? 1 : 0;
}

std::string PngFileSave::getSettingText() {
    // Uses the same two labels as the menu, so the text shown matches the item chosen there.
    return translateMenu(transparent != 0 ? kPngWithAlpha : kPngWithoutAlpha);
}

void PngFileSave::setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) {
    // The old binding has to go first. Assignment alone would build the new one while the old
    // still held the same field.
    settings_.reset();
    settings_ = bindSettings(section, &transparent, nullptr, std::move(stateFile));
}

PngFileSaveFile::PngFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                                 PngFileSave& writer)
    : OutputFile(std::move(path), false, scene, sources), writer_(writer) {}

bool PngFileSaveFile::save() {
    // One image, of the frame under the cursor and not of the export's first frame. The 0 is the
    // quality, which the PNG branch never reads.
    return saveFrame(*this, scene.cursorFrame, fileName, false, writer_.transparent != 0, 0,
                     "Plugin::PngFileSaveFile::save");
}

// ---- JPEG ---------------------------------------------------------------------------------------

JpgFileSave::JpgFileSave()
    : OutputPlugin("JPEGファイル出力", {{"JPEG File (*.jpg;*.jpeg)", "*.jpg;*.jpeg"}},
                   kFlagVideo | kFlagSetting | kFlagImage) {}
JpgFileSave::~JpgFileSave() = default;

std::shared_ptr<OutputFile> JpgFileSave::createOutputFile(const OutputScene& scene,
                                                          const OutputSources& sources) {
    const std::optional<std::string> path = pickSaveFile(scene, {}, true, true);
    if (!path)
        return nullptr;
    return std::make_shared<JpgFileSaveFile>(*path, scene, sources, *this);
}

void JpgFileSave::showSetting() {
    if (OutputDialogs* dialogs = outputDialogs()) {
        // The dialog edits a copy, so a refused dialog leaves quality alone. Its limits are the
        // range that jpegQuality enforces.
        int32_t value = quality;
        if (dialogs->inputInteger(name, translateDialog("JPEG品質"), 1, 100, value))
            quality = value;
    }
}

std::string JpgFileSave::getSettingText() {
    return qualityText(quality);
}

void JpgFileSave::setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) {
    settings_.reset();
    // The null stands for transparency, an option this writer does not have.
    settings_ = bindSettings(section, nullptr, &quality, std::move(stateFile));
}

JpgFileSaveFile::JpgFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                                 JpgFileSave& writer)
    : OutputFile(std::move(path), false, scene, sources), writer_(writer) {}

bool JpgFileSaveFile::save() {
    return saveFrame(*this, scene.cursorFrame, fileName, true, false, writer_.quality,
                     "Plugin::JpgFileSaveFile::save");
}

// ---- numbered images ----------------------------------------------------------------------------

SequentialFileSave::SequentialFileSave()
    : OutputPlugin("連番ファイル出力", {{"Imaeg File (*.png;*.jpg)", "*.png;*.jpg"}},
                   kFlagVideo | kFlagSetting) {}
SequentialFileSave::~SequentialFileSave() = default;

std::shared_ptr<OutputFile> SequentialFileSave::createOutputFile(const OutputScene& scene,
                                                                 const OutputSources& sources) {
    std::string path;
    // Ends only with a prepared file or a dismissed picker. An unsupported extension or a refused
    // overwrite opens the picker again with the last path, so the user can correct the name
    // instead of starting over.
    for (;;) {
        const std::optional<std::string> chosen = pickSaveFile(scene, path, false, false);
        if (!chosen)
            return nullptr;
        path = *chosen;
        auto file = std::make_shared<SequentialFileSaveFile>(path, scene, sources, *this);
        if (file->prepare())
            return file;
    }
}

void SequentialFileSave::showSetting() {
    if (OutputDialogs* dialogs = outputDialogs()) {
        // Both options are edited as copies and taken over together, or not at all when the dialog
        // is refused.
        int32_t alpha = transparent, value = quality;
        if (dialogs->imageSaveSettings(name, alpha, value)) {
            transparent = alpha;
            quality = value;
        }
    }
}

std::string SequentialFileSave::getSettingText() {
    // With transparency on and quality 90 the untranslated text reads "PNG透明色あり / JPEG品質:90". Both
    // parts are shown because the image kind is not known until a path is picked.
    return translateDialog("PNG透明色") + translateDialog(transparent != 0 ? "あり" : "なし") + " / " +
           qualityText(quality);
}

void SequentialFileSave::setConfigSection(const std::string& section,
                                          std::shared_ptr<System::IniFile> stateFile) {
    settings_.reset();
    settings_ = bindSettings(section, &transparent, &quality, std::move(stateFile));
}

SequentialFileSaveFile::SequentialFileSaveFile(std::string path, const OutputScene& scene,
                                               const OutputSources& sources, SequentialFileSave& writer)
    : OutputFile(std::move(path), true, scene, sources), writer_(writer) {}

// Settles the image kind and the name parts, then asks before overwriting. False means that the
// user should pick another path. makeFileName and save depend on the fields set here.
bool SequentialFileSaveFile::prepare() {
    const std::string lower = System::FileName::getExtension(fileName);
    // Only these two extensions pass; "jpeg" is refused here, although the single JPEG writer
    // offers it.
    kind_ = lower == "png" ? kPng : lower == "jpg" ? kJpeg : 0;
    if (kind_ == 0) {
        askOutputQuestion(translateMessage("対応していないファイル拡張子です"), kButtonsOk, 0);
        return false;
    }
    // Counts the decimal digits of frameCount, so all the numbers get the same width and the files
    // sort in frame order: 250 frames give 3 digits and the format "%03d.".
    int digits = 1;
    for (int64_t n = frameCount; n >= 10; n /= 10)
        ++digits;
    numberFormat_ = "%0" + std::to_string(digits) + "d.";

    const std::string path = System::FileName(fileName).str();
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is searched in the name alone, so one in a folder's name is not taken for the
    // extension's.
    const std::size_t dot = name.rfind('.');
    prefix_ = folder + name.substr(0, dot);
    extension_ = dot == std::string::npos ? std::string() : name.substr(dot + 1);

    // Looks for the first name already taken and asks once for the whole series. The error_code
    // overload does not throw; a path that cannot be checked counts as not existing. Without
    // frames there is no question and the answer is true.
    for (int32_t i = 0; i < frameCount; ++i) {
        std::error_code error;
        if (std::filesystem::exists(makeFileName(i), error))
            return askOutputQuestion(translateMessage("同名のファイルが存在しています\n上書きしますか？"),
                                     kButtonsOkCancel, 1) == 0;
    }
    return true;
}

// The dot before the extension comes from numberFormat_: prefix "out", index 7 and "%03d." give
// "out007." and, with the extension, "out007.png".
std::string SequentialFileSaveFile::makeFileName(int32_t index) const {
    // Ample room: a 32-bit index has at most ten digits, and the dot and the closing NUL follow.
    char number[32];
    std::snprintf(number, sizeof number, numberFormat_.c_str(), index);
    return prefix_ + number + extension_;
}

bool SequentialFileSaveFile::save() {
    // File numbers start at 0 whatever the export's range: with startFrame 300, file 0 holds frame
    // 300. A cancel is noticed between frames and ends the loop with true; the images already
    // written stay.
    for (int32_t i = 0; i < frameCount && !abort.load(); ++i) {
        setProgress(i, frameCount);
        // The alpha option is passed for JPEG too, where saveFrame ignores it.
        if (!saveFrame(*this, startFrame + i, makeFileName(i), kind_ == kJpeg, writer_.transparent != 0,
                       writer_.quality, "Plugin::SequentialFileSaveFile::save")) {
            // Released fetches are a cancel, not a failure.
            return fetchesReleased();
        }
    }
    return true;
}

} // namespace Plugin
