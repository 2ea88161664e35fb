// The file lists of drags and the registry of drop targets, without an X server.

#include "platform/XdndBridge.h"
#include "core/ComInterface.h"
#include "platform/NativeWindow.h"
#include "platform/Video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Escapes are decoded byte by byte, so %E6%97%A5 becomes the three UTF-8 bytes of one character.
// The scheme matches in any case, localhost counts as this machine, and a line may end in CRLF, LF
// or the end of the list.
TEST(UriList, FileUrisAreDecodedAndEverythingElseLeftOut) {
    const struct {
        const char* list;
        std::vector<std::string> files;
    } cases[] = {
        {"file:///tmp/a%20b.txt\r\nfile:///tmp/c.png\r\n", {"/tmp/a b.txt", "/tmp/c.png"}},
        {"file:///tmp/%E6%97%A5%E6%9C%AC.wav", {"/tmp/日本.wav"}},
        {"FILE://localhost/x%2fy\n", {"/x/y"}},
        {"# a comment\r\nfile:///a\r\n\r\n", {"/a"}},
        {"http://example.invalid/a.png\r\nsmb://host/share/b\r\nfile://otherhost/c\r\n", {}},
        // Broken escapes and NUL would give a wrong name: the entry is left out.
        {"file:///bad%zz\r\nfile:///cut%4\r\nfile:///nul%00x\r\nfile:///ok\r\n", {"/ok"}},
        {"file:", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::parseUriList(c.list), c.files) << c.list;
}

// Notes enter, leave and drop in order and reports its own destruction. The private destructor
// keeps it off the stack and leaves its deletion to reference counting.
class Recorder final : public System::ComInterface<Platform::DropTargetInterface> {
public:
    // The flag belongs to the caller and must outlive this object, since the destructor writes to
    // it.
    explicit Recorder(bool& gone) : gone_(gone) {}
    System::HRESULT DragEnter(const Platform::DropData* data, int32_t, int32_t, uint32_t* effect) override {
        calls.push_back("enter " + std::to_string(data->files.size()));
        *effect = Platform::DROPEFFECT_COPY;
        return System::S_OK;
    }
    // Leaves no entry, so the expected call list says nothing about whether DragOver was called.
    System::HRESULT DragOver(int32_t, int32_t, uint32_t*) override { return System::S_OK; }
    System::HRESULT DragLeave() override {
        calls.push_back("leave");
        return System::S_OK;
    }
    System::HRESULT Drop(int32_t, int32_t, uint32_t*) override {
        calls.push_back("drop");
        return System::S_OK;
    }
    std::vector<std::string> calls;

private:
    ~Recorder() override { gone_ = true; }
    bool& gone_;
};

TEST(DropRegistry, KeepsItsOwnReferenceUntilRevokedAndRefusesTwice) {
    Platform::Video video;
    Platform::NativeWindow window("w", 0, 0, 100, 100, Platform::WindowHidden);
    bool gone = false;
    auto* target = new Recorder(gone);
    // A new object starts without a reference; this one is the test's own.
    target->AddRef();

    void* pointer = nullptr;
    EXPECT_EQ(target->QueryInterface(System::InterfaceId{1, 2, 3, {}}, &pointer), System::E_NOINTERFACE);
    EXPECT_EQ(pointer, nullptr);
    // Success adds a reference, making two, and the Release below gives it back. The refused query
    // before it added none.
    ASSERT_EQ(target->QueryInterface(System::kUnknownId, &pointer), System::S_OK);
    EXPECT_EQ(target->referenceCount(), 2u);
    target->Release();

    EXPECT_EQ(Platform::registerDragDrop(window, nullptr), System::E_INVALIDARG);
    // The registry now holds a second reference. The refused repeat must not add another, or the
    // revoke below would leave the object alive.
    ASSERT_EQ(Platform::registerDragDrop(window, target), System::S_OK);
    EXPECT_EQ(Platform::registerDragDrop(window, target), Platform::DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(Platform::dropTargetOf(window.id()), target);
    // The test gives up its reference, yet target stays usable because the registry still holds
    // one.
    target->Release();
    EXPECT_FALSE(gone);

    // SDL's drops: enter, drop and leave at once; an empty list does nothing.
    Platform::deliverDroppedFiles(window.id(), {});
    Platform::deliverDroppedFiles(window.id(), {"/a", "/b"});
    EXPECT_EQ(target->calls, (std::vector<std::string>{"enter 2", "drop", "leave"}));

    // This drops the last reference and destroys the object, so from here on target must not be
    // dereferenced; only the flag can tell what happened.
    EXPECT_EQ(Platform::revokeDragDrop(window), System::S_OK);
    EXPECT_TRUE(gone);
    EXPECT_EQ(Platform::revokeDragDrop(window), Platform::DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(Platform::dropTargetOf(window.id()), nullptr);
}

} // namespace
