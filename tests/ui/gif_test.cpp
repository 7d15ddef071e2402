// Tests of the GIF decoder and player: the installer's logo as the window needs it,
// pictures made by ImageMagick compared frame by frame with ImageMagick's own composition,
// loop counts, and damaged files (hand-made faults, every truncation, flipped bytes), which
// must be refused with a message and never read out of bounds.
#include "ui/gif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gif_test_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ui::gif::Decode;
using ui::gif::Disposal;
using ui::gif::Picture;
using ui::gif::Player;

const Bytes& File(const std::string& name) {
    const auto& files = GifTestFiles();
    const auto found = files.find(name);
    if (found == files.end()) throw std::runtime_error("missing test picture " + name);
    return found->second;
}

Picture DecodeOrFail(const Bytes& bytes) {
    Picture picture;
    std::string error;
    EXPECT_TRUE(Decode(bytes.data(), bytes.size(), picture, error)) << error;
    return picture;
}

std::string DecodeError(const Bytes& bytes) {
    Picture picture;
    std::string error;
    if (Decode(bytes.data(), bytes.size(), picture, error)) return "(accepted)";
    EXPECT_FALSE(error.empty());
    return error;
}

// ---- A small GIF writer for hand-made faults ------------------------------------------------
// Its LZW data sends a clear code often enough that every code keeps the initial width,
// which makes it easy to place a wrong code exactly where a test wants it.

class CodeWriter {
  public:
    void Put(int code, int bits) {
        buffer_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    Bytes Finish() {
        if (count_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_));
        return bytes_;
    }

  private:
    Bytes bytes_;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

Bytes PlainLzw(const Bytes& indices, int rootBits) {
    const int clear = 1 << rootBits, bits = rootBits + 1;
    const std::size_t literalsPerClear = static_cast<std::size_t>(clear - 2);
    CodeWriter writer;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % literalsPerClear == 0) writer.Put(clear, bits);
        writer.Put(indices[i], bits);
    }
    writer.Put(clear + 1, bits);
    return writer.Finish();
}

struct TestFrame {
    int Left = 0, Top = 0, Width = 2, Height = 2;
    Bytes Indices{0, 1, 1, 0};
    int RootBits = 2;
    int LocalColors = 0;  // a power of two from 2 to 256, or 0
    Bytes RawData;        // LZW data used as is instead of encoding Indices
};

void PutWord(Bytes& out, int value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

int SizeField(int colors) {
    int field = 0;
    while ((2 << field) < colors) ++field;
    return field;
}

void PutColorTable(Bytes& out, int colors) {
    for (int i = 0; i < colors; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 7));
        out.push_back(static_cast<std::uint8_t>(i * 13));
        out.push_back(static_cast<std::uint8_t>(255 - i));
    }
}

Bytes BuildGif(int width, int height, int globalColors, const std::vector<TestFrame>& frames) {
    Bytes out{'G', 'I', 'F', '8', '9', 'a'};
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(globalColors ? static_cast<std::uint8_t>(0x80 | SizeField(globalColors)) : 0);
    out.push_back(0);  // background
    out.push_back(0);  // aspect
    if (globalColors) PutColorTable(out, globalColors);
    for (const TestFrame& frame : frames) {
        out.push_back(0x2C);
        PutWord(out, frame.Left);
        PutWord(out, frame.Top);
        PutWord(out, frame.Width);
        PutWord(out, frame.Height);
        out.push_back(frame.LocalColors ? static_cast<std::uint8_t>(0x80 | SizeField(frame.LocalColors)) : 0);
        if (frame.LocalColors) PutColorTable(out, frame.LocalColors);
        out.push_back(static_cast<std::uint8_t>(frame.RootBits));
        const Bytes data = frame.RawData.empty() ? PlainLzw(frame.Indices, frame.RootBits) : frame.RawData;
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - i);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

Bytes RawCodes(const std::vector<int>& codes, int bits) {
    CodeWriter writer;
    for (const int code : codes) writer.Put(code, bits);
    return writer.Finish();
}

// ---- The logo ---------------------------------------------------------------------------------

TEST(GifLogoTest, HasTheStructureTheWindowExpects) {
    const Picture logo = DecodeOrFail(File("logo.gif"));
    EXPECT_EQ(logo.Width, 102);
    EXPECT_EQ(logo.Height, 59);
    EXPECT_EQ(logo.GlobalColors.size(), 128u);
    EXPECT_EQ(logo.BackgroundIndex, 74);
    EXPECT_TRUE(logo.HasLoopExtension);
    EXPECT_EQ(logo.LoopCount, 0);
    ASSERT_EQ(logo.Frames.size(), 31u);
    for (std::size_t i = 0; i < logo.Frames.size(); ++i) {
        const auto& frame = logo.Frames[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(frame.HasTransparency);
        EXPECT_EQ(frame.TransparentIndex, 74);
        EXPECT_EQ(frame.Dispose, Disposal::Leave);
        EXPECT_TRUE(frame.LocalColors.empty());
        EXPECT_FALSE(frame.Interlaced);
        if (i == 0) {
            EXPECT_EQ((std::vector<int>{frame.Left, frame.Top, frame.Width, frame.Height, frame.DelayCs}),
                      (std::vector<int>{0, 0, 102, 59, 0}));
        } else {
            EXPECT_EQ((std::vector<int>{frame.Left, frame.Top, frame.Width, frame.Height}),
                      (std::vector<int>{2, 2, 97, 55}));
            EXPECT_TRUE(frame.DelayCs == 3 || frame.DelayCs == 4) << frame.DelayCs;
        }
    }
}

TEST(GifLogoTest, PlaysTransparentAnimatedAndForEver) {
    const Picture logo = DecodeOrFail(File("logo.gif"));
    Player player(logo);
    const auto at = [&](int x, int y) { return player.Canvas()[static_cast<std::size_t>(y) * 102 + x]; };
    EXPECT_EQ(player.CurrentDelayMs(), 100);  // delay 0: shown for the viewer's default time
    const std::vector<ui::gif::Pixel> first = player.Canvas();
    EXPECT_EQ(at(0, 0), ui::gif::TransparentPixel);  // corners show what lies under the logo
    EXPECT_EQ(at(101, 58), ui::gif::TransparentPixel);
    EXPECT_NE(at(51, 29) & 0xFF000000u, 0u);  // the ball is opaque
    EXPECT_NE(at(51, 1) & 0xFF000000u, 0u);   // so is the ring at the top edge

    // Three full plays: frames follow each other, the ring of the first frame stays
    // (disposal "leave"), the picture changes, and the loop never ends.
    bool changed = false;
    for (int step = 1; step <= 3 * 31; ++step) {
        ASSERT_TRUE(player.Advance());
        EXPECT_EQ(player.FrameIndex(), static_cast<std::size_t>(step % 31));
        EXPECT_NE(at(51, 1) & 0xFF000000u, 0u) << "step " << step;
        EXPECT_EQ(at(0, 0), ui::gif::TransparentPixel);
        if (player.FrameIndex() != 0) {
            EXPECT_GE(player.CurrentDelayMs(), 30);
        }
        changed = changed || player.Canvas() != first;
    }
    EXPECT_TRUE(changed);
    EXPECT_FALSE(player.Finished());
    EXPECT_EQ(player.Canvas(), first);  // back to the first frame on a fresh canvas
}

// ---- Pictures made by ImageMagick ---------------------------------------------------------

// Our player's canvas after each frame, against ImageMagick's coalesced frames: the same
// transparency everywhere and the same colour wherever a pixel is opaque.
TEST(GifDecodeTest, FramesMatchImageMagicksComposition) {
    for (const char* name : {"interlaced", "noise", "local", "disposal2", "disposal3", "twocolors"}) {
        SCOPED_TRACE(name);
        const Picture picture = DecodeOrFail(File(std::string(name) + ".gif"));
        const Bytes& expected = File(std::string(name) + ".rgba");
        const std::size_t frameBytes = static_cast<std::size_t>(picture.Width) * picture.Height * 4;
        ASSERT_EQ(expected.size(), frameBytes * picture.Frames.size());
        Player player(picture);
        for (std::size_t f = 0; f < picture.Frames.size(); ++f) {
            if (f > 0) {
                ASSERT_TRUE(player.Advance());
            }
            int mismatches = 0;
            for (std::size_t p = 0; p < player.Canvas().size(); ++p) {
                const std::uint8_t* rgba = &expected[f * frameBytes + 4 * p];
                const ui::gif::Pixel pixel = player.Canvas()[p];
                const bool opaque = (pixel >> 24) != 0;
                if (opaque != (rgba[3] != 0)) {
                    ++mismatches;
                } else if (opaque) {
                    const ui::gif::Pixel rgb =
                        (ui::gif::Pixel{rgba[0]} << 16) | (ui::gif::Pixel{rgba[1]} << 8) | rgba[2];
                    if ((pixel & 0xFFFFFFu) != rgb) ++mismatches;
                }
            }
            EXPECT_EQ(mismatches, 0) << "frame " << f;
        }
    }
}

TEST(GifDecodeTest, ReadsFlagsTablesAndLoopCounts) {
    const Picture interlaced = DecodeOrFail(File("interlaced.gif"));
    ASSERT_EQ(interlaced.Frames.size(), 1u);
    EXPECT_TRUE(interlaced.Frames[0].Interlaced);

    const Picture local = DecodeOrFail(File("local.gif"));
    ASSERT_EQ(local.Frames.size(), 2u);
    EXPECT_FALSE(local.Frames[1].LocalColors.empty());
    EXPECT_TRUE(local.HasLoopExtension);
    EXPECT_EQ(local.LoopCount, 1);
    EXPECT_EQ(local.Frames[0].DelayCs, 10);

    const Picture disposal2 = DecodeOrFail(File("disposal2.gif"));
    ASSERT_EQ(disposal2.Frames.size(), 3u);
    EXPECT_EQ(disposal2.Frames[1].Dispose, Disposal::Background);
    EXPECT_EQ((std::vector<int>{disposal2.Frames[1].Left, disposal2.Frames[1].Top}),
              (std::vector<int>{3, 4}));
    EXPECT_TRUE(disposal2.Frames[0].HasTransparency);
    EXPECT_EQ(DecodeOrFail(File("disposal3.gif")).Frames[1].Dispose, Disposal::Previous);

    EXPECT_EQ(DecodeOrFail(File("noise.gif")).GlobalColors.size(), 256u);
}

TEST(GifPlayerTest, LoopCountGivesTheNumberOfPlays) {
    struct Case {
        const char* name;
        int advances;  // successful Advance calls before the animation stops
    };
    for (const Case& c : {Case{"local.gif", 2 * 2 - 1}, Case{"twocolors.gif", 0}}) {
        SCOPED_TRACE(c.name);
        const Picture picture = DecodeOrFail(File(c.name));
        Player player(picture);
        int advances = 0;
        while (advances < 100 && player.Advance()) ++advances;
        EXPECT_EQ(advances, c.advances);
        EXPECT_TRUE(player.Finished());
        EXPECT_EQ(player.FrameIndex(), picture.Frames.size() - 1);  // stays on the last frame
        player.Reset();
        EXPECT_EQ(player.FrameIndex(), 0u);
        EXPECT_EQ(player.Finished(), picture.Frames.size() == 1);
    }
}

TEST(GifDecodeTest, HandMadePicturesAndEdgeCodes) {
    // The writer's own pictures decode, with a local table and an off-screen part clipped.
    TestFrame clipped;
    clipped.Left = 3;
    clipped.Top = 1;
    clipped.Width = 3;
    clipped.Height = 2;
    clipped.Indices = {1, 2, 3, 3, 2, 1};
    clipped.LocalColors = 4;
    const Picture picture = DecodeOrFail(BuildGif(4, 2, 2, {TestFrame{}, clipped}));
    ASSERT_EQ(picture.Frames.size(), 2u);
    EXPECT_EQ(picture.Frames[1].Pixels, (Bytes{1, 2, 3, 3, 2, 1}));
    Player player(picture);
    ASSERT_TRUE(player.Advance() || player.Finished());

    // A code that names the entry being defined (the "KwKwK" case): 1, then 6 = "1 1".
    TestFrame kwk;
    kwk.Width = 3;
    kwk.Height = 1;
    kwk.RawData = RawCodes({4, 1, 6, 5}, 3);
    EXPECT_EQ(DecodeOrFail(BuildGif(3, 1, 4, {kwk})).Frames[0].Pixels, (Bytes{1, 1, 1}));

    // Data that ends without an end code once the image is complete is accepted; codes
    // after the image is complete are ignored.
    TestFrame noEnd;
    noEnd.Width = 2;
    noEnd.Height = 1;
    noEnd.RawData = RawCodes({4, 1, 2}, 3);
    EXPECT_EQ(DecodeOrFail(BuildGif(2, 1, 4, {noEnd})).Frames[0].Pixels, (Bytes{1, 2}));
    TestFrame surplus = noEnd;
    surplus.RawData = RawCodes({4, 1, 2, 3, 3, 5}, 3);
    EXPECT_EQ(DecodeOrFail(BuildGif(2, 1, 4, {surplus})).Frames[0].Pixels, (Bytes{1, 2}));
}

// ---- Damaged files ------------------------------------------------------------------------

TEST(GifDamagedTest, EachFaultIsRefusedWithItsMessage) {
    const Bytes good = BuildGif(2, 2, 4, {TestFrame{}});
    ASSERT_EQ(DecodeError(good), "(accepted)");
    auto with = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        Bytes damaged = good;
        std::copy(bytes.begin(), bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(offset));
        return damaged;
    };
    const std::size_t imageStart = 13 + 3 * 4;  // header, screen descriptor, 4 colours
    const std::size_t codeSizeAt = imageStart + 10;
    TestFrame badCode;
    badCode.RawData = RawCodes({4, 1, 7, 5}, 3);  // 7 is beyond the next free code (6)
    TestFrame badFirst;
    badFirst.RawData = RawCodes({4, 6, 5}, 3);  // after a clear, only a literal may come
    TestFrame earlyEnd;
    earlyEnd.RawData = RawCodes({4, 1, 5}, 3);  // end code after 1 of 4 pixels
    TestFrame shortData;                        // 2 pixels and the padding's two zero codes, of 16
    shortData.Width = shortData.Height = 4;
    shortData.RawData = RawCodes({4, 1, 1}, 3);
    TestFrame outside;
    outside.Indices = {0, 1, 2, 3};  // 4 colours in the data, 2 in the table
    TestFrame huge;
    huge.Width = 4097;
    huge.Height = 4097;
    struct Case {
        const char* fault;
        Bytes bytes;
        const char* message;
    };
    const std::vector<Case> cases{
        {"empty file", {}, "the file is truncated"},
        {"other signature", with(0, {'G', 'I', 'F', '8', '8', 'a'}), "not a GIF file"},
        {"not a picture at all", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a GIF file"},
        {"empty screen", with(6, {0, 0}), "the logical screen is empty"},
        {"screen too large", with(6, {0xFF, 0xFF, 0xFF, 0xFF}), "the logical screen is too large"},
        {"frame too large", BuildGif(2, 2, 4, {huge}), "an image is too large"},
        {"LZW code size 1", with(codeSizeAt, {1}), "invalid LZW code size"},
        {"LZW code size 12", with(codeSizeAt, {12}), "invalid LZW code size"},
        {"unknown block", with(imageStart, {0x99}), "unknown block in the file"},
        {"no trailer", Bytes(good.begin(), good.end() - 1), "the file is truncated"},
        {"no image", BuildGif(2, 2, 4, {}), "the file holds no image"},
        {"no colour table", BuildGif(2, 2, 0, {TestFrame{}}), "an image has no colour table"},
        {"code beyond the table", BuildGif(2, 2, 4, {badCode}), "invalid LZW code"},
        {"code after clear", BuildGif(2, 2, 4, {badFirst}), "invalid LZW code"},
        {"end code too early", BuildGif(2, 2, 4, {earlyEnd}),
         "the image data ends before the image is complete"},
        {"data too short", BuildGif(4, 4, 4, {shortData}),
         "the image data ends before the image is complete"},
        {"index outside the table", BuildGif(2, 2, 2, {outside}),
         "a colour index lies outside the colour table"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeError(c.bytes), c.message) << c.fault;
}

// Every prefix of a file is refused (the trailer is required), with no read past the
// bytes handed in: the sanitizers of the native build watch these.
TEST(GifDamagedTest, EveryTruncationIsRefused) {
    for (const char* name : {"disposal3.gif", "local.gif", "interlaced.gif", "noise.gif"}) {
        const Bytes& whole = File(name);
        const std::size_t step = whole.size() > 1000 ? 37 : 1;
        for (std::size_t size = 0; size < whole.size(); size += step) {
            const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            Picture picture;
            std::string error;
            EXPECT_FALSE(Decode(prefix.data(), prefix.size(), picture, error)) << name << " cut at " << size;
        }
    }
}

// A changed byte anywhere either gives a picture that plays or a message; never a crash.
TEST(GifDamagedTest, ChangedBytesNeverCrash) {
    int refused = 0;
    for (const char* name : {"disposal2.gif", "disposal3.gif", "local.gif", "twocolors.gif"}) {
        const Bytes& whole = File(name);
        for (std::size_t at = 0; at < whole.size(); ++at) {
            for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes damaged = whole;
                damaged[at] ^= mask;
                Picture picture;
                std::string error;
                if (!Decode(damaged.data(), damaged.size(), picture, error)) {
                    EXPECT_FALSE(error.empty());
                    ++refused;
                    continue;
                }
                Player player(picture);
                for (int step = 0; step < 10 && player.Advance(); ++step) {
                }
                EXPECT_EQ(player.Canvas().size(), static_cast<std::size_t>(picture.Width) * picture.Height);
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// An interlaced frame of width 0 (found by fuzzing): nothing to reorder, nothing to draw.
TEST(GifDamagedTest, InterlacedFrameOfNoWidthPlaysWithoutTouchingMemory) {
    const Bytes gif = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x04, 0x00, 0x03, 0x31, 0xF0, 0x00, 0x00, 0xFF, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                       0x00, 0x04, 0x00, 0x00, 0x03, 0x00, 0x40, 0x02, 0x03, 0x84, 0x8F, 0x56, 0x00, 0x3B};
    Picture picture;
    std::string error;
    if (!Decode(gif.data(), gif.size(), picture, error)) {
        EXPECT_FALSE(error.empty());
        return;
    }
    Player player(picture);
    for (int step = 0; step < 3 && player.Advance(); ++step) {
    }
    EXPECT_EQ(player.Canvas().size(), static_cast<std::size_t>(picture.Width) * picture.Height);
}

}  // namespace
