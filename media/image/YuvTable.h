#pragma once

// The colour spaces of the YUV <-> RGB conversions. The matrices are not built in: system.conf lists
// the decoding spaces in section "YUV2RGB" and the encoding spaces in "RGB2YUV", one per key "0", "1",
// ... as "name,height threshold,c0,...,c8" (a 3 x 3 matrix row by row, for full-range components).
// Each entry becomes three ready-made GPU transforms: 8-bit limited range, 8-bit full range and YC48.
//
// Threads: InitializeColorTable runs on the main thread while no conversion runs (when the GPU device
// is created); afterwards the lists are only read, from any thread.
// Ownership: the lists are process-wide; references to them stay valid until the next
// InitializeColorTable.

#include "core/file/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Media::YUVformat {

// out = matrix * (in + offset) when decoding, matrix * in + offset when encoding. The fourth row is
// (0, 0, 0, 1) and the fourth column 0, so alpha passes through. Uploaded as it is: 80 bytes.
struct Transform {
    float matrix[4][4];
    float offset[4];
};
static_assert(sizeof(Transform) == 80);

// One settings value, parsed.
struct ColorValues {
    // Throws "yuv color setting invalid" (the note names file, line, section and key) unless the value
    // has exactly 11 comma-separated fields; a field that does not convert fails as the ini conversions do.
    explicit ColorValues(const System::IniFile::VALUE& value);

    std::string name;
    double coefficients[9];
    int32_t threshold;
};

// One colour space of a list.
struct ColorTable {
    std::string name;
    // Decoding transforms take Cb, Y, Cr in that order (as a YUY2 texture samples); encoding ones
    // produce Y, Cb, Cr.
    Transform limited;
    Transform full;
    // YC48 values as a signed-normalised texture holds them (v / 32767); Y of 4096 is 1.0.
    Transform yc48;
    int32_t threshold; // the smallest image height for which the automatic choice takes it

    // From a "YUV2RGB" row (rows R, G, B; columns Y, Cb, Cr).
    static ColorTable makeDecoding(const ColorValues& values);
    // From an "RGB2YUV" row (rows Y, Cb, Cr; columns R, G, B).
    static ColorTable makeEncoding(const ColorValues& values);
};

// Loads both sections of system.conf from the settings service (an absent service counts as empty
// sections), keys "0" to "99" in order up to the first missing key, logging each entry at INFO.
// Throws "no yuv color setting" when either list stays empty; the old lists stay then.
void InitializeColorTable();
// The same from a file holding the two sections.
void InitializeColorTable(const System::IniFile& systemFile);

// The lists, in key order.
const std::vector<ColorTable>& getYUV2RGBTable();
const std::vector<ColorTable>& getRGB2YUVTable();

// The entry with the greatest threshold not above `height` (a later entry wins a tie), never one whose
// threshold is below entry 0's; 0 for fewer than two entries.
int getIndexFromHeight(const std::vector<ColorTable>& list, int height);

// Colour space number of an encoding space: its position + 1, or 0 (automatic) for an empty or unknown
// name. The first entry of a name wins.
int getRGB2YUVIndex(std::string_view name);
// The same for the decoding spaces.
int getYUV2RGBIndex(std::string_view name);

// The entry a conversion uses: colour space number n picks position n - 1 (past the end: the last
// entry), 0 picks by the image height. The list must not be empty.
const ColorTable& getColorTable(const std::vector<ColorTable>& list, int colorSpace, int height);

} // namespace Media::YUVformat
