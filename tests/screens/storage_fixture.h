// Records for the record screens, and touches on their rows: a record file under the test's store root built
// through the store, with picture files for the records whose pictures were saved.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "screens_fixture.h"
#include "store/appparameter.h"
#include "store/paratables.h"

namespace screentest {

class StorageTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        fs::create_directories(dir_ / "mnt/usr/record/image");
        Quiet([] { InitializeRecord(); });
        SetSpliceImageSaver(SavedImages);
        DropKeys();
    }
    // Drops the key presses a screen did not take before it left; the release of
    // the key that made it leave stays, so the keypad does not see that key held.
    static void DropKeys()
    {
        std::lock_guard<std::mutex> lock(ScriptKeys::mtx);
        auto& codes = ScriptKeys::codes;
        codes.erase(std::find_if(codes.begin(), codes.end(),
                                 [](uint16_t c) { return c != ScriptKeys::kGap && c != ScriptKeys::kSplit &&
                                                         (c & kRawPressed) != 0; }),
                    codes.end());
    }
    void TearDown() override
    {
        SetSpliceImageSaver(nullptr);
        ScreenTest::TearDown();
    }

    template <typename F>
    static void Quiet(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        ::testing::internal::GetCapturedStdout();
    }

    // A record whose loss byte carries its tag, so that it can be told apart.
    static APPRECORD Tagged(uint8_t tag)
    {
        APPRECORD r{};
        r.bLossValue = tag;
        std::snprintf(r.ModeName, sizeof r.ModeName, "M%u", static_cast<unsigned>(tag));
        return r;
    }
    // Appends a record; with pictures, its two picture files are written and flagged.
    void Append(const APPRECORD& r, bool pictures = false)
    {
        Quiet([&] {
            ASSERT_EQ(AppendRecord(&r), 0);
            if (pictures) {
                AppendRecordImage();
            }
        });
        if (pictures) {
            const int slot = TransRecordIndex(static_cast<uint16_t>(Count()));
            for (char view : {'X', 'Y'}) {
                std::ofstream(ImageFile(view, slot + 1)) << view << "-picture-of-slot-" << slot;
            }
        }
    }
    fs::path ImageFile(char view, int number) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "%c_%05d.bmp", view, number);
        return dir_ / "mnt/usr/record/image" / name;
    }
    static uint32_t Count()
    {
        uint32_t n = 0;
        GetCount_Record(&n);
        return n;
    }
    // Tags of the stored records, oldest first.
    static std::vector<int> Tags()
    {
        std::vector<int> tags;
        for (uint32_t n = 1; n <= Count(); ++n) {
            APPRECORD r{};
            ReadRecord(static_cast<uint16_t>(n), &r);
            tags.push_back(r.bLossValue);
        }
        return tags;
    }

    // The object of the n-th menu-row touch area (1-based, in the order they were added).
    static void* RowArea(int n)
    {
        int row = 0;
        for (GuiQueueNode* node = ScreenTouchpad()->pMap; node != nullptr; node = node->pNext) {
            auto* entry = static_cast<GuiTouchMapEntry*>(node->pObject);
            if (entry != nullptr && entry->wKind == kTouchKindMenuRow && ++row == n) {
                return entry->pObject;
            }
        }
        return nullptr;
    }

    // Builds a screen, touches a row (press, then release, one message a pass), then
    // runs the keys; the last key leaves. The ring holds one touch at a time.
    static void TouchRow(GuiWindow* w, int row, std::initializer_list<uint8_t> keysAfter = {KEY_RESET})
    {
        WND_ACTIVE = w;
        w->pNextWnd = nullptr;
        ::testing::internal::CaptureStdout();
        w->Initialize();
        w->Paint();
        void* object = RowArea(row);
        if (object != nullptr) {
            GuiTouchMsg press{kTouchDown, kTouchKindMenuRow, 0, object};
            GuiTouchMsg release{kTouchUp, kTouchKindMenuRow, 0, object};
            WriteEventMsg(&press);
            WriteEventMsg(&release);
            Gaps(2);
        }
        Keys(keysAfter);
        w->Process();
        if (w->bInitFlag != 0) {
            w->Release();
        }
        DropKeys();
        ::testing::internal::GetCapturedStdout();
        EXPECT_NE(object, nullptr) << "no touch area for row " << row;
    }

private:
    static int SavedImages(uint16_t) { return 0; }
};

}  // namespace screentest
