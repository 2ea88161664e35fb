/*
 * Drives the clipboard through SDL's video subsystem and checks that text and bitmaps come back as
 * they were written. The clipboard is reached through static calls, so what one step stores is
 * still there for the next, and the fixture clears it before each test. The fixture also collects
 * log lines, which lets a test show that a step stayed silent or that a failed write was reported.
 * Failure tests compare the last log line with captured standard error, since both carry the same
 * message.
 */
#include "platform/Clipboard.h"

#include "core/app/Application.h"
#include "core/log/Log.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using System::BitmapInfoHeader;
using System::Clipboard;

struct LogLine {
    std::string place;
    std::string text;
};

// SDL video on the headless driver the test environment names, and an empty clipboard.
class ClipboardTest : public ::testing::Test {
protected:
    // The order matters: SDL comes up first because the clipboard works through it, and the sink
    // goes in last so that nothing logged by the clear counts as a line of the test.
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Clipboard::clear();
        System::Log::setSink([this](const System::LogLevel&, const char* place, const char* text) {
            lines.push_back({place, text});
        });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        System::Log::setSink(nullptr);
        SDL_Quit();
    }

    // The failure shown by a write: its log line, and the box text on standard error without a display.
    void expectShownFailure(const std::string& stderrText, const std::string& message) {
        // Calling back() on an empty vector is undefined, so the helper returns here if nothing
        // was logged.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().place, "Dialog::showException");
        // For the message "row failure" the log text is the heading line followed by "row
        // failure", while standard error has the application's caption in place of that heading
        // and one more newline at the end.
        EXPECT_EQ(lines.back().text, "show exception dialog.\n" + message);
        EXPECT_EQ(stderrText, System::Application::exceptionCaption() + "\n" + message + "\n");
    }

    std::vector<LogLine> lines;
};

TEST_F(ClipboardTest, TextRoundTrip) {
    // The empty string counts as text here, mixed line endings must survive unchanged, and the
    // emoji needs four bytes in UTF-8.
    const char* texts[] = {"plain text", "", "日本語のテキスト", "two\nlines\r\n", "emoji 🎬 and symbols ✓"};
    for (const char* text : texts) {
        ASSERT_TRUE(Clipboard::setText(text)) << text;
        // Starting from a non-empty value proves that the empty text is really written to the
        // output; an empty start would pass even if getText left it alone.
        std::string read = "stale";
        EXPECT_TRUE(Clipboard::getText(read)) << text;
        EXPECT_EQ(read, text);
        // Other programs see the same text through the desktop clipboard.
        char* desktop = SDL_GetClipboardText();
        // SDL returns an allocated copy, which the caller has to release with SDL_free.
        EXPECT_STREQ(desktop, text);
        SDL_free(desktop);
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(ClipboardTest, NoTextGivesFalse) {
    // A read that finds nothing must leave the caller's string as it was.
    std::string text = "untouched";
    EXPECT_FALSE(Clipboard::getText(text));
    EXPECT_EQ(text, "untouched");
    std::vector<uint8_t> bitmap;
    EXPECT_FALSE(Clipboard::getImage(bitmap));
    EXPECT_TRUE(lines.empty());
}

TEST_F(ClipboardTest, TextFromAnotherProgram) {
    // With a text of its own already stored, the clipboard must notice the newer desktop text
    // instead of answering with the stored one.
    ASSERT_TRUE(Clipboard::setText(""));
    ASSERT_EQ(SDL_SetClipboardText("copied elsewhere"), 0);
    std::string text;
    EXPECT_TRUE(Clipboard::getText(text));
    EXPECT_EQ(text, "copied elsewhere");
}

TEST_F(ClipboardTest, ImageHeaderAndRows) {
    // Stride is the row length in bytes rounded up to a multiple of four: 3 pixels of 24 bits take
    // 9 bytes and are padded to 12, 5 take 15 and are padded to 16. Rows of 32-bit pixels need no
    // padding.
    struct Case {
        const char* name;
        int32_t width, height, format;
        uint16_t bitCount;
        uint32_t stride;
    };
    const Case cases[] = {
        {"3 wide, 24-bit", 3, 2, 88, 24, 12}, {"3 wide, BGRA", 3, 2, Clipboard::kFormatB8G8R8A8, 32, 12},
        {"1 wide, 24-bit", 1, 3, 88, 24, 4},  {"4 wide, 24-bit", 4, 1, 28, 24, 12},
        {"5 wide, 24-bit", 5, 2, 88, 24, 16}, {"5 wide, BGRA", 5, 1, Clipboard::kFormatB8G8R8A8, 32, 20},
        {"empty", 0, 0, 88, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapInfoHeader seen;
        // Every pixel byte gets a value of its own; padding is left to the clipboard.
        auto writer = [&](const BitmapInfoHeader& header, uint8_t* bits) {
            seen = header;
            std::size_t pixelBytes = static_cast<std::size_t>(header.width) * header.bitCount / 8;
            // Values start at 0x80 and stay below 0x100 for these sizes, so no pixel byte can be
            // mistaken for zero padding. Rows are 16 apart, which keeps them distinct because the
            // one case with more than 16 pixel bytes has a single row.
            for (int32_t row = 0; row < header.height; ++row)
                for (std::size_t i = 0; i < pixelBytes; ++i)
                    bits[row * c.stride + i] = static_cast<uint8_t>(0x80 + row * 16 + i);
        };
        ASSERT_TRUE(Clipboard::setImage(c.width, c.height, c.format, writer));

        std::vector<uint8_t> bitmap;
        ASSERT_TRUE(Clipboard::getImage(bitmap));
        // The result is a 40-byte header followed directly by the padded rows: 3 by 2 at 24 bits
        // gives 40 + 12 * 2 = 64 bytes, and the empty image gives the header alone.
        ASSERT_EQ(bitmap.size(), 40u + c.stride * c.height);
        BitmapInfoHeader header;
        std::memcpy(&header, bitmap.data(), 40);
        EXPECT_EQ(header.size, 40u);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        EXPECT_EQ(header.planes, 1);
        EXPECT_EQ(header.bitCount, c.bitCount);
        EXPECT_EQ(header.compression, 0u);
        EXPECT_EQ(header.sizeImage, c.stride * c.height);
        EXPECT_EQ(header.xPelsPerMeter, 0);
        EXPECT_EQ(header.yPelsPerMeter, 0);
        EXPECT_EQ(header.clrUsed, 0u);
        EXPECT_EQ(header.clrImportant, 0u);
        EXPECT_EQ(std::memcmp(&seen, &header, 40), 0);

        std::size_t pixelBytes = static_cast<std::size_t>(c.width) * c.bitCount / 8;
        for (int32_t row = 0; row < c.height; ++row) {
            for (std::size_t i = 0; i < c.stride; ++i) {
                // The writer never touches padding, so these zeros must come from the clipboard.
                // In the first case bytes 9 to 11 of each row are checked this way.
                uint8_t expected = i < pixelBytes ? static_cast<uint8_t>(0x80 + row * 16 + i) : 0;
                ASSERT_EQ(bitmap[40 + row * c.stride + i], expected) << "row " << row << " byte " << i;
            }
        }
    }
}

TEST_F(ClipboardTest, OneContentAtATime) {
    // A writer that returns without throwing is enough for the image to be stored, even though it
    // sets no byte.
    auto blackPixel = [](const BitmapInfoHeader&, uint8_t*) {};
    std::string text;
    std::vector<uint8_t> bitmap;

    ASSERT_TRUE(Clipboard::setText("before the image"));
    ASSERT_TRUE(Clipboard::setImage(1, 1, 88, blackPixel));
    EXPECT_FALSE(Clipboard::getText(text)) << "an image leaves no text behind";
    EXPECT_TRUE(Clipboard::getImage(bitmap));

    ASSERT_TRUE(Clipboard::setText(""));
    EXPECT_FALSE(Clipboard::getImage(bitmap)) << "even an empty text replaces the image";
    EXPECT_TRUE(Clipboard::getText(text));

    ASSERT_TRUE(Clipboard::setImage(1, 1, 88, blackPixel));
    // This write bypasses the Clipboard class, so the next read has to detect the change from
    // SDL's side.
    ASSERT_EQ(SDL_SetClipboardText("copied elsewhere"), 0);
    EXPECT_FALSE(Clipboard::getImage(bitmap)) << "text copied by another program replaces the image";

    ASSERT_TRUE(Clipboard::setImage(1, 1, 88, blackPixel));
    Clipboard::clear();
    EXPECT_FALSE(Clipboard::getImage(bitmap));
    EXPECT_FALSE(Clipboard::getText(text));
}

TEST_F(ClipboardTest, FailedImageIsShownAndKeepsTheClipboard) {
    struct Case {
        const char* name;
        int32_t width, height;
        Clipboard::RowWriter writer;
        std::string message;
    };
    // In the last two cases the writer cannot fail, so the error comes from the size alone. At 24
    // bits, 65536 by 65536 needs 196608 * 65536 bytes, about 12 GiB, which a 32-bit sizeImage
    // cannot hold although each dimension is valid by itself.
    const Case cases[] = {
        {"writer fails", 2, 2,
         [](const BitmapInfoHeader&, uint8_t*) { throw std::runtime_error("row failure"); }, "row failure"},
        {"negative width", -3, 2, [](const BitmapInfoHeader&, uint8_t*) {},
         "invalid image size.\n\n[Note]\n-3 x 2\n\n[Place]\nSystem::Clipboard::setImage()"},
        {"more than 4 GiB", 65536, 65536, [](const BitmapInfoHeader&, uint8_t*) {},
         "invalid image size.\n\n[Note]\n65536 x 65536\n\n[Place]\nSystem::Clipboard::setImage()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Clipboard::setText("kept"));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Clipboard::setImage(c.width, c.height, 88, c.writer));
        expectShownFailure(testing::internal::GetCapturedStderr(), c.message);
        std::string text;
        EXPECT_TRUE(Clipboard::getText(text));
        EXPECT_EQ(text, "kept");
    }
}

TEST_F(ClipboardTest, WithoutVideoWritesAreShownAndReadsAreFalse) {
    ASSERT_TRUE(Clipboard::setText("from the running video"));
    // SetUp initialised video once, so this single call shuts it down. The text written before
    // must then be unreadable too, as the last check shows.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Clipboard::setText("nowhere to go"));
    std::string shown = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(lines.empty());
    const std::string& logged = lines.back().text;
    EXPECT_EQ(lines.back().place, "Dialog::showException");
    // SDL's own error text sits between the fixed start and end, so only those two are compared.
    // Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(logged.rfind("show exception dialog.\nSDL_SetClipboardText() failed.\n\n[Note]\n", 0), 0u)
        << logged;
    EXPECT_TRUE(logged.ends_with("\n\n[Place]\nSystem::Clipboard::setText()")) << logged;
    EXPECT_EQ(shown, System::Application::exceptionCaption() + "\n" +
                         logged.substr(std::strlen("show exception dialog.\n")) + "\n");

    std::string text;
    EXPECT_FALSE(Clipboard::getText(text));
}

} // namespace
