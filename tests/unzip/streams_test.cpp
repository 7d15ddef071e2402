// The engine's streams: the CRC, the block reader with its read-ahead limit and filler,
// the bit reader, the output window, and the progress and abort channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testsupport.h"
#include "unzip/engine.h"
#include "zipbuilder.h"

namespace {

using namespace unzip;
using platform::IoOk;
using platform::NoFile;
using platform::NoWindow;
using ziptest::Bytes;

// Drives the engine's input, output and progress code through the one process-wide EngineState.
// Input tests write bytes to a file, open it as the archive and pull bytes or bits through refills
// of 2048 bytes; output tests fill the window and flush it to a file or to the CRC alone. Progress
// tests set the sizes by hand and record what a receiver is sent. Because the state is shared,
// StreamTest resets it around each test, and the table-driven tests call SetUp and TearDown
// themselves to do the same for each case.
Bytes Pattern(std::size_t size, std::uint32_t seed) { return testsupport::NoiseBytes(size, seed); }

// The fake clock and keyboard keep their values from one test to the next, so a test sets what it
// relies on before it installs them or asks for a report.
std::uint32_t fakeTicks = 0;
std::uint32_t FakeTicks() { return fakeTicks; }
int keyAsked = 0;
bool keyIsDown = false;
bool FakeKey(int virtualKey) {
    keyAsked = virtualKey;
    return keyIsDown;
}

// Gives each test a freshly reset engine with no open files and a window buffer owned by the
// fixture. A test that opens a file leaves its handle in the engine, where TearDown finds and
// closes it.
class StreamTest : public ::testing::Test {
protected:
    // A reference, so that the assignments in SetUp and TearDown reset the shared state itself and
    // not a copy.
    EngineState& engine = ProcessEngine();

    void SetUp() override {
        engine = EngineState{};
        engine.ArchiveFile = NoFile;
        engine.OutputFile = NoFile;
        engine.Window = window_.data();
    }

    void TearDown() override {
        // The handles live only in the engine, so the files must be closed before the reset below
        // wipes them.
        if (engine.ArchiveFile != NoFile) platform::Close(engine.ArchiveFile);
        if (engine.OutputFile != NoFile) platform::Close(engine.OutputFile);
        // This also drops the engine's pointer to window_ and its receiver handle before either of
        // them goes away.
        engine = EngineState{};
        platform::testing::SetTickSource(nullptr);
        platform::testing::SetKeySource(nullptr);
        if (receiver_ != NoWindow) platform::DestroyReceiver(receiver_);
        // TearDown can run twice in one test, once by hand in a case loop and once by the
        // framework; the cleared handle keeps the receiver from being destroyed again.
        receiver_ = NoWindow;
    }

    // Makes `bytes` the archive, read from its start, with an empty input buffer.
    void OpenInput(const Bytes& bytes, std::int32_t compressedSize) {
        testsupport::WriteBytes(dir_.HostJoin("in.bin"), bytes);
        // A failed ASSERT returns from this helper only, and the calling test carries on.
        ASSERT_EQ(platform::OpenRead(dir_.Join("in.bin").c_str(), engine.ArchiveFile), IoOk);
        engine.CompressedSize = compressedSize;
        engine.CompressedRead = 0;
        // Leaves InputLast at -1 and InputPos at 0, so the first byte asked for triggers a refill.
        engine.ResetInput();
    }

    // Installs a progress receiver that records every cell it is sent; `answer` may
    // overwrite the cell (by report number, from 0).
    void Listen(std::function<void(std::size_t, std::uint16_t*)> answer = {}) {
        receiver_ = platform::CreateReceiver([this, answer](std::int16_t id, std::uint16_t* cell) {
            ids_.push_back(id);
            // Recorded before the answer runs, so reports_ holds the percentage sent and not an
            // abort code written over it.
            reports_.push_back(*cell);
            if (answer) answer(reports_.size() - 1, cell);
        });
        engine.NotifyWindow = receiver_;
    }

    testsupport::TempDir dir_;
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(WindowSize);
    platform::WindowHandle receiver_ = NoWindow;
    std::vector<std::uint16_t> reports_;
    std::vector<std::int16_t> ids_;
};

// ---- CRC ------------------------------------------------------------------------------

// The CRC routines and their table are tested in crc32_test; here, the engine's use of them.
TEST(CrcTest, UpdateCrcContinuesAcrossCallsAndIgnoresCountsBelowOne) {
    EngineState& engine = ProcessEngine();
    const Bytes data = Pattern(1000, 3);
    // The CRC is kept inverted: it starts with every bit set, and the final value is its
    // complement.
    engine.RunningCrc = 0xFFFFFFFFu;
    engine.UpdateCrc(data.data(), 3);
    engine.UpdateCrc(data.data() + 3, 0);
    engine.UpdateCrc(data.data() + 3, -5);
    engine.UpdateCrc(data.data() + 3, 500);
    // 3 + 500 + 497 covers the 1000 bytes exactly once, so the result matches only if the two
    // calls with counts 0 and -5 changed nothing.
    engine.UpdateCrc(data.data() + 503, 497);
    EXPECT_EQ(~engine.RunningCrc, testsupport::ReferenceCrc32(data.data(), data.size()));
}

// ---- block reader and bit reader -----------------------------------------------------

TEST_F(StreamTest, FillBits16OnAnEmptyBufferReadsABlockThenTakesTwoBytes) {
    Bytes input = Pattern(3000, 1);
    input[0] = 0x34;
    input[1] = 0x12;
    OpenInput(input, 3000);
    engine.FillBits(16);
    // The first byte, 0x34, fills bits 0 to 7 and the second, 0x12, goes above it.
    EXPECT_EQ(engine.BitBuffer, 0x1234u);
    EXPECT_EQ(engine.BitsHeld, 16);
    EXPECT_EQ(engine.CompressedRead, 2048);
    EXPECT_EQ(engine.InputLast, 2047);
    EXPECT_EQ(engine.InputPos, 2);
    EXPECT_EQ(engine.BitBuffer & LowMasks[4], 0x4u) << "least significant bit first";
    engine.DropBits(4);
    EXPECT_EQ(engine.BitBuffer, 0x123u);
    EXPECT_EQ(engine.BitsHeld, 12);
    // 12 bits are held, one too few, so one byte is added at bit 12 and the count becomes 20.
    engine.FillBits(13);
    EXPECT_EQ(engine.BitsHeld, 20) << "whole bytes only: at most n + 7 bits";
    EXPECT_EQ(engine.BitBuffer, 0x123u | static_cast<std::uint32_t>(input[2]) << 12);
}

TEST_F(StreamTest, FillBitsTakesNoByteWhenEnoughBitsAreHeld) {
    OpenInput(Pattern(100, 2), 100);
    engine.BitBuffer = 0x15;
    engine.BitsHeld = 5;
    engine.FillBits(3);
    EXPECT_EQ(engine.BitsHeld, 5);
    EXPECT_EQ(engine.BitBuffer, 0x15u);
    EXPECT_EQ(engine.CompressedRead, 0) << "no refill";
    // Still the value ResetInput left, which shows that the block reader was not called.
    EXPECT_EQ(engine.InputLast, -1);
}

TEST_F(StreamTest, NextInputByteRefillsAtThe2049thByte) {
    const Bytes input = Pattern(5000, 3);
    OpenInput(input, 5000);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(engine.NextInputByte(), input[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(engine.CompressedRead, 2048);
    // Byte 2049 finds the block used up. The refill brings the count to 4096 and puts InputPos
    // back to 0, and taking the byte moves it to 1.
    EXPECT_EQ(engine.NextInputByte(), input[2048]);
    EXPECT_EQ(engine.CompressedRead, 4096);
    EXPECT_EQ(engine.InputPos, 1);
    EXPECT_FALSE(engine.InputExhausted);
}

TEST_F(StreamTest, ReadAheadTakesAWholeBlockThenTheLimitServesFiller) {
    // An entry of 100 bytes followed by more of the archive.
    const Bytes input = Pattern(3000, 4);
    OpenInput(input, 100);
    EXPECT_EQ(engine.NextInputByte(), input[0]);
    EXPECT_EQ(engine.CompressedRead, 2048) << "the first refill reads a full block";
    EXPECT_EQ(engine.InputLast, 2047);
    for (int i = 1; i < 2048; ++i) ASSERT_EQ(engine.NextInputByte(), input[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(engine.InputExhausted);

    // The limit for this entry is 100 + 2 and 2048 bytes are already counted, so the refill reads
    // nothing and only rewinds to the start of the old block.
    EXPECT_EQ(engine.NextInputByte(), input[0]) << "filler: the old block again";
    EXPECT_TRUE(engine.InputExhausted);
    EXPECT_EQ(engine.CompressedRead, 2048) << "nothing more is read";
    EXPECT_EQ(engine.InputLast, 2047);
    EXPECT_EQ(engine.InputPos, 1);
}

TEST_F(StreamTest, TheLimitAllowsTwoBytesOfSlack) {
    struct Case {
        std::int32_t size, alreadyRead;
        bool reads;
    };
    // A refill reads while the count is at most size + 2: for size 100, 102 still reads and 103
    // does not. With DeferredSizeMarker as the size, even 2000000 bytes already read do not stop
    // it.
    for (const Case c : {Case{100, 101, true}, Case{100, 102, true}, Case{100, 103, false},
                         Case{0, 2, true}, Case{0, 3, false}, Case{DeferredSizeMarker, 2000000, true}}) {
        // Each case needs a clean engine, and the TearDown at the end of the loop closes in.bin
        // before the next case writes it again.
        SetUp();
        OpenInput(Pattern(4000, 5), c.size);
        engine.CompressedRead = c.alreadyRead;
        engine.RefillInput();
        EXPECT_EQ(engine.CompressedRead, c.reads ? c.alreadyRead + 2048 : c.alreadyRead)
            << "size " << c.size << " read " << c.alreadyRead;
        EXPECT_EQ(engine.InputExhausted, !c.reads);
        // A refused refill also presents a full block from position 0, so callers see the same
        // buffer bounds either way; only InputExhausted tells them apart.
        EXPECT_EQ(engine.InputLast, 2047);
        EXPECT_EQ(engine.InputPos, 0);
        TearDown();
    }
}

TEST_F(StreamTest, ARefillAtTheEndOfTheFileCountsAFullBlockAndServesFiller) {
    const Bytes input = Pattern(10, 6);
    OpenInput(input, 5000);
    EXPECT_EQ(engine.NextInputByte(), input[0]);
    EXPECT_EQ(engine.InputLast, 9) << "a short read is an ordinary block";
    EXPECT_EQ(engine.CompressedRead, 10);
    for (int i = 1; i < 10; ++i) engine.NextInputByte();
    EXPECT_FALSE(engine.InputExhausted);

    // The count is 10, well under the limit of 5002, so a read is tried. It finds the end of the
    // file, and the count still grows by 2048 to 2058.
    EXPECT_EQ(engine.NextInputByte(), input[0]) << "the buffer's previous contents stand in";
    EXPECT_TRUE(engine.InputExhausted);
    EXPECT_EQ(engine.CompressedRead, 10 + 2048);
    EXPECT_EQ(engine.InputLast, 2047);
    // The count grows by a block per refill until the limit stops the reads.
    std::vector<std::int32_t> counts;
    for (int block = 0; block < 4; ++block) {
        // One past InputLast, which makes the next byte start a refill without stepping through
        // the block.
        engine.InputPos = 2048;
        engine.NextInputByte();
        counts.push_back(engine.CompressedRead);
    }
    // From 2058 the count goes to 4106 and then 6154. That is above 5002, so the last two refills
    // read nothing and leave it there.
    EXPECT_EQ(counts, (std::vector<std::int32_t>{4106, 6154, 6154, 6154}));
}

TEST_F(StreamTest, ARefillPumpsMessagesAndReportsBeforeReading) {
    fakeTicks = 4321;
    platform::testing::SetTickSource(FakeTicks);
    OpenInput(Pattern(9000, 7), 4096);
    Listen();
    int pumped = 0;
    platform::PostCallback([&] { ++pumped; });
    // 8193 bytes take five refills. Those at counts 0, 2048 and 4096 read a block; at 6144 the
    // limit of 4098 is passed, so the rest serve filler.
    for (int i = 0; i < 4 * 2048 + 1; ++i) engine.NextInputByte();
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(engine.LastPumpTick, 4321u);
    // Before each read: 0 % (not sent: unchanged), 50 %, 100 %; the fourth refill is refused.
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{50, 100}));
    EXPECT_TRUE(engine.InputExhausted);
}

TEST_F(StreamTest, ResetInputEmptiesTheBufferAndTheBitReader) {
    OpenInput(Pattern(3000, 8), 3000);
    // Asking for 12 bits takes two whole bytes, so 16 bits are held and InputPos is 2 before the
    // reset.
    engine.FillBits(12);
    engine.ResetInput();
    EXPECT_EQ(engine.InputPos, 0);
    EXPECT_EQ(engine.InputLast, -1);
    EXPECT_EQ(engine.BitBuffer, 0u);
    EXPECT_EQ(engine.BitsHeld, 0);
}

// ---- output window -------------------------------------------------------------------

TEST_F(StreamTest, WriteWindowWritesAndFeedsTheCrc) {
    const Bytes data = Pattern(WindowSize, 9);
    std::copy(data.begin(), data.end(), window_.begin());
    ASSERT_EQ(platform::CreateWrite(dir_.Join("out.bin").c_str(), engine.OutputFile), IoOk);
    engine.RunningCrc = 0xFFFFFFFFu;
    EXPECT_TRUE(engine.WriteWindow(WindowSize));
    // WriteWindow takes its bytes from the start of the window, so this call writes the first 100
    // again, and the CRC carries on from the previous call.
    EXPECT_TRUE(engine.WriteWindow(100));
    platform::Close(engine.OutputFile);
    Bytes expected = data;
    expected.insert(expected.end(), data.begin(), data.begin() + 100);
    EXPECT_EQ(testsupport::ReadBytes(dir_.HostJoin("out.bin")), expected);
    EXPECT_EQ(~engine.RunningCrc, testsupport::ReferenceCrc32(expected.data(), expected.size()));
}

TEST_F(StreamTest, AFailedWriteStillAdvancesTheCrc) {
    const Bytes data = Pattern(500, 10);
    std::copy(data.begin(), data.end(), window_.begin());
    testsupport::WriteBytes(dir_.HostJoin("readonly.bin"), Bytes(5));
    // A file opened for reading stands in as the output, which makes the write fail.
    ASSERT_EQ(platform::OpenRead(dir_.Join("readonly.bin").c_str(), engine.OutputFile), IoOk);
    engine.RunningCrc = 0xFFFFFFFFu;
    EXPECT_FALSE(engine.WriteWindow(500));
    // The CRC covers the full 500 bytes even though the write failed, so a matching CRC does not
    // prove that the data was stored; the return value has to be checked too.
    EXPECT_EQ(~engine.RunningCrc, testsupport::ReferenceCrc32(data.data(), data.size()));
}

TEST_F(StreamTest, WriteWindowOfNothingWritesNothingAndSucceeds) {
    engine.OutputFile = NoFile;
    engine.RunningCrc = 0x12345678u;
    // An empty flush succeeds even with no output file open.
    EXPECT_TRUE(engine.WriteWindow(0));
    EXPECT_EQ(engine.RunningCrc, 0x12345678u);
}

TEST_F(StreamTest, TestOnlyWindowFeedsTheCrcWithoutAFile) {
    const Bytes data = Pattern(300, 11);
    std::copy(data.begin(), data.end(), window_.begin());
    engine.TestOnly = true;
    engine.OutputFile = NoFile;
    engine.RunningCrc = 0xFFFFFFFFu;
    // In this mode true does not mean that anything was stored; the CRC is the only result.
    EXPECT_TRUE(engine.WriteWindow(300));
    EXPECT_EQ(~engine.RunningCrc, testsupport::ReferenceCrc32(data.data(), data.size()));
}

// ---- progress and abort --------------------------------------------------------------

TEST_F(StreamTest, ReportProgressSendsThePercentageWhenItChanges) {
    struct Case {
        const char* what;
        std::int32_t size, read;
        std::int16_t last;
        std::vector<std::uint16_t> sent;
    };
    // The percentage is read * 100 / size, cut to a whole number. 30000000 * 100 would not fit in
    // 32 signed bits, and in single precision 1999999999 of 2000000000 would round up to 100
    // instead of giving 99. The deferred case starts from 7, so that its 0 counts as a change and
    // is sent.
    const Case cases[] = {
        {"a third, truncated", 3, 1, 0, {33}},
        {"unchanged: nothing sent", 3, 1, 33, {}},
        {"integers up to a million", 3000000, 1000000, 0, {33}},
        {"floating point above a million", 3000000, 1000001, 0, {33}},
        {"no overflow of read * 100", 60000000, 30000000, 0, {50}},
        {"truncated, not rounded, in floating point", 2000000000, 1999999999, 0, {99}},
        {"read-ahead past the size is limited to 100", 100, 2048, 0, {100}},
        {"read 0 of a deferred size", DeferredSizeMarker, 0, 7, {0}},
    };
    for (const Case& c : cases) {
        SetUp();
        Listen();
        // The id is signed and has to reach the receiver unchanged.
        engine.NotifyId = -2;
        engine.CompressedSize = c.size;
        engine.CompressedRead = c.read;
        engine.LastPercent = c.last;
        engine.ReportProgress();
        EXPECT_EQ(reports_, c.sent) << c.what;
        if (!c.sent.empty()) {
            EXPECT_EQ(engine.LastPercent, static_cast<std::int16_t>(c.sent[0])) << c.what;
            EXPECT_EQ(ids_[0], -2) << c.what;
        }
        // SetUp resets the engine but not these vectors, so without this the next case would see
        // old reports.
        reports_.clear();
        ids_.clear();
        TearDown();
    }
}

TEST_F(StreamTest, ReportProgressOfAnEmptyEntrySendsNothingAndKeepsAborted) {
    Listen();
    engine.CompressedSize = 0;
    engine.CompressedRead = 2048;
    engine.Aborted = true;
    // With size 0 there is no percentage to work out. The call ends without asking the receiver,
    // so an abort already requested stays in force.
    engine.ReportProgress();
    EXPECT_TRUE(reports_.empty());
    EXPECT_TRUE(engine.Aborted);
    EXPECT_EQ(engine.LastPercent, 0);
}

TEST_F(StreamTest, TwiceTheSizeReadReports100Once) {
    Listen();
    engine.CompressedSize = 1000;
    engine.CompressedRead = 2000;
    engine.ReportProgress();
    // 2000 of 1000 is limited to 100 before it is stored as LastPercent, so this second call sees
    // no change.
    engine.ReportProgress();
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{100}));
}

TEST_F(StreamTest, AReceiverAbortsByAnswering0xFFFFAndCanTakeItBack) {
    Listen([](std::size_t report, std::uint16_t* cell) {
        // Only the first report is answered; the second leaves its cell at 20, and that clears the
        // abort.
        if (report == 0) *cell = 0xFFFF;
    });
    engine.CompressedSize = 100;
    engine.CompressedRead = 10;
    engine.ReportProgress();
    EXPECT_TRUE(engine.Aborted);
    // The percentage has to move on from 10, or no report would be sent and the receiver would not
    // be asked again.
    engine.CompressedRead = 20;
    engine.ReportProgress();
    EXPECT_FALSE(engine.Aborted) << "re-evaluated at each report";
    EXPECT_EQ(reports_, (std::vector<std::uint16_t>{10, 20}));
}

TEST_F(StreamTest, TheAbortKeyIsPolledAtEachReportWithoutAWindow) {
    platform::testing::SetKeySource(FakeKey);
    // With no window to notify, NotifyId is used as the virtual key code to poll.
    engine.NotifyId = 0x1B;
    engine.CompressedSize = 100;
    keyIsDown = true;
    keyAsked = 0;
    engine.CompressedRead = 10;
    engine.ReportProgress();
    EXPECT_TRUE(engine.Aborted);
    EXPECT_EQ(keyAsked, 0x1B);
    keyIsDown = false;
    engine.CompressedRead = 20;
    engine.ReportProgress();
    EXPECT_FALSE(engine.Aborted);
    keyIsDown = true;
    // The count is still 20, so the key is not looked at although it is down.
    engine.ReportProgress();
    EXPECT_FALSE(engine.Aborted) << "an unchanged percentage polls nothing";
}

TEST_F(StreamTest, NoWindowAndNoKeyNeverAborts) {
    // Every key reads as down, so an abort would show up if an id of 0 were polled as a key.
    platform::testing::SetKeySource([](int) { return true; });
    engine.NotifyWindow = NoWindow;
    engine.NotifyId = 0;
    engine.CompressedSize = 100;
    for (std::int32_t read : {10, 50, 100, 2048}) {
        engine.CompressedRead = read;
        engine.ReportProgress();
        EXPECT_FALSE(engine.Aborted) << read;
    }
    // The percentage is tracked even when nobody receives it, and 2048 of 100 stays at the limit.
    EXPECT_EQ(engine.LastPercent, 100);
}

TEST_F(StreamTest, PumpMessagesRecordsTheTickAndRunsWaitingMessages) {
    // Close to the top of the unsigned 32-bit range, so a tick stored in a narrower type would not
    // compare equal.
    fakeTicks = 0xFFFFFFF0u;
    platform::testing::SetTickSource(FakeTicks);
    std::vector<int> ran;
    platform::PostCallback([&] {
        ran.push_back(1);
        // Posted while the first callback is running, yet it runs within the same PumpMessages
        // call: the pump goes on until no message is waiting.
        platform::PostCallback([&] { ran.push_back(2); });
    });
    engine.PumpMessages();
    EXPECT_EQ(engine.LastPumpTick, 0xFFFFFFF0u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
