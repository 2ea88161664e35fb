/*
 * Turns the colour space rows of the settings into float matrices for the GPU and picks one for a
 * conversion. InitializeColorTable has to run first: it parses each row, has makeDecoding or
 * makeEncoding scale the nine coefficients for three sample ranges, and stores both lists in one
 * process-wide state that the getters hand out by reference. A name becomes a number through
 * getYUV2RGBIndex or getRGB2YUVIndex, and getColorTable takes that number with the list of the
 * same direction, going by image height when it is 0.
 */
#include "media/image/YuvTable.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/app/SettingService.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace Media::YUVformat {
namespace {

constexpr const char* kInitializePlace = "Media::YUVformat::InitializeColorTable";
constexpr int kMaxKeys = 100;

// A YC48 value v reads from the signed-normalised texture as v / 32767; Y of 4096 means 1.0.
constexpr double kYc48Scale = 32767.0 / 4096.0;
constexpr double kYc48Inverse = 4096.0 / 32767.0;

// The index maps a name to its position in tables; std::less<> lets it be searched with a
// string_view without building a string.
struct List {
    std::vector<ColorTable> tables;
    std::map<std::string, int, std::less<>> index;
};

struct State {
    List decoding;
    List encoding;
};

State& state() {
    static State instance;
    return instance;
}

// Coefficients are scaled in double and stored as float only here.
Transform makeTransform(const double (&rows)[3][3], const double (&offset)[3]) {
    // Zeroed first, so the fourth row, column and offset need only the 1 at the corner to pass
    // alpha through.
    Transform t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.matrix[i][j] = static_cast<float>(rows[i][j]);
        t.offset[i] = static_cast<float>(offset[i]);
    }
    t.matrix[3][3] = 1.0f;
    return t;
}

List loadList(const System::IniFile::SectionRef& section, const char* logFormat,
              ColorTable (*make)(const ColorValues&)) {
    List list;
    for (int i = 0; i < kMaxKeys; ++i) {
        const std::string key = std::to_string(i);
        if (!section.contains(key))
            break;
        ColorValues values(section.findValue(key));
        list.tables.push_back(make(values));
        // emplace leaves an existing name alone, so a later duplicate can be reached only by its
        // number or by height.
        list.index.emplace(values.name, i);
        System::Log::info(kInitializePlace, logFormat, i, values.name.c_str());
    }
    return list;
}

int indexOf(const List& list, std::string_view name) {
    if (name.empty())
        return 0;
    // The + 1 keeps 0 free for the automatic choice; getColorTable takes it off again.
    auto found = list.index.find(name);
    return found == list.index.end() ? 0 : found->second + 1;
}

} // namespace

ColorValues::ColorValues(const System::IniFile::VALUE& value) {
    const std::vector<System::IniFile::VALUE> parts = value.split(",");
    // Name, threshold and nine coefficients; checked before the fields are read by position.
    if (parts.size() != 11) {
        const std::string note = System::IniFile::getPlaceText(value, 0);
        throw System::Exception::fromMessage("Media::YUVformat::ColorValues::ColorValues",
                                             "yuv color setting invalid", note.c_str());
    }
    name = parts[0].text;
    threshold = parts[1].toInt();
    for (int i = 0; i < 9; ++i)
        coefficients[i] = parts[2 + i].toDouble();
}

ColorTable ColorTable::makeDecoding(const ColorValues& values) {
    const double* c = values.coefficients;
    double limited[3][3], full[3][3], yc48[3][3];
    for (int i = 0; i < 3; ++i) {
        const double y = c[3 * i], cb = c[3 * i + 1], cr = c[3 * i + 2];
        // The 8-bit inputs arrive as Cb, Y, Cr, so the Y column moves to the middle.
        limited[i][0] = cb * 255.0 / 224.0;
        // Stretches the limited range to full: Y of 235 gives (235 - 16) / 255 * 255 / 219 = 1,
        // and chroma of 240 gives (240 - 128) / 224 = 0.5.
        limited[i][1] = y * 255.0 / 219.0;
        limited[i][2] = cr * 255.0 / 224.0;
        full[i][0] = cb;
        full[i][1] = y;
        full[i][2] = cr;
        // YC48 keeps the order Y, Cb, Cr, unlike the 8-bit inputs above.
        yc48[i][0] = y * kYc48Scale;
        yc48[i][1] = cb * kYc48Scale;
        yc48[i][2] = cr * kYc48Scale;
    }
    ColorTable table{};
    table.name = values.name;
    // The offsets are added before the matrix, so they are in input units and in the order Cb, Y,
    // Cr.
    table.limited = makeTransform(limited, {-128.0 / 255.0, -16.0 / 255.0, -128.0 / 255.0});
    table.full = makeTransform(full, {-128.0 / 255.0, 0.0, -128.0 / 255.0});
    table.yc48 = makeTransform(yc48, {0.0, 0.0, 0.0});
    table.threshold = values.threshold;
    return table;
}

ColorTable ColorTable::makeEncoding(const ColorValues& values) {
    const double* c = values.coefficients;
    // Encoding scales rows, since each row makes one output component; decoding scales columns,
    // one for each input.
    auto scaledRows = [c](double yScale, double chromaScale, double(&rows)[3][3]) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                rows[i][j] = c[3 * i + j] * (i == 0 ? yScale : chromaScale);
        }
    };
    ColorTable table{};
    table.name = values.name;
    double rows[3][3];
    scaledRows(219.0 / 255.0, 224.0 / 255.0, rows);
    // Added after the matrix: white with Y of 1 becomes 219 / 255 + 16 / 255, which is code 235.
    table.limited = makeTransform(rows, {16.0 / 255.0, 128.0 / 255.0, 128.0 / 255.0});
    scaledRows(1.0, 1.0, rows);
    table.full = makeTransform(rows, {0.0, 128.0 / 255.0, 128.0 / 255.0});
    scaledRows(kYc48Inverse, kYc48Inverse, rows);
    table.yc48 = makeTransform(rows, {0.0, 0.0, 0.0});
    table.threshold = values.threshold;
    return table;
}

void InitializeColorTable() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    if (settings == nullptr)
        throw System::Exception::fromMessage(kInitializePlace, "no yuv color setting");
    InitializeColorTable(settings->system.file);
}

void InitializeColorTable(const System::IniFile& systemFile) {
    List decoding =
        loadList(systemFile.findSection("YUV2RGB"), "[YUV2RGB] %d: %s", &ColorTable::makeDecoding);
    List encoding =
        loadList(systemFile.findSection("RGB2YUV"), "[RGB2YUV] %d: %s", &ColorTable::makeEncoding);
    if (decoding.tables.empty() || encoding.tables.empty())
        throw System::Exception::fromMessage(kInitializePlace, "no yuv color setting");
    // Replaced only once both lists are known to be filled, so a throw above cannot leave a new
    // list beside an old one.
    state().decoding = std::move(decoding);
    state().encoding = std::move(encoding);
}

const std::vector<ColorTable>& getYUV2RGBTable() {
    return state().decoding.tables;
}

const std::vector<ColorTable>& getRGB2YUVTable() {
    return state().encoding.tables;
}

int getIndexFromHeight(const std::vector<ColorTable>& list, int height) {
    if (list.size() < 2)
        return 0;
    std::size_t best = 0;
    for (std::size_t p = 1; p < list.size(); ++p) {
        // With thresholds 0, 720 and 2160, a height of 1080 takes position 1; the order of the
        // entries matters only for equal thresholds.
        if (list[p].threshold <= height && list[p].threshold >= list[best].threshold)
            best = p;
    }
    return static_cast<int>(best);
}

int getRGB2YUVIndex(std::string_view name) {
    return indexOf(state().encoding, name);
}

int getYUV2RGBIndex(std::string_view name) {
    return indexOf(state().decoding, name);
}

const ColorTable& getColorTable(const std::vector<ColorTable>& list, int colorSpace, int height) {
    // Negative numbers count as automatic too.
    std::size_t position =
        colorSpace > 0 ? static_cast<std::size_t>(colorSpace - 1) : getIndexFromHeight(list, height);
    return list[std::min(position, list.size() - 1)];
}

} // namespace Media::YUVformat
