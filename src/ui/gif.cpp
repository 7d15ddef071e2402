// GIF decoding and playback, written from the GIF89a format document.
//
// The file is walked block by block through a small bounds-checked reader, so every read
// past the end becomes a "truncated" message instead of a stray access. Each image's data
// sub-blocks are first joined into one buffer, then the variable-length LZW codes are read
// least significant bit first and expanded through a 4096-entry string table (prefix,
// suffix, first byte, length), written backwards into the frame. Interlaced frames are
// decoded in stored order and their rows put in display order afterwards. Frames keep
// colour indices; the player turns them into canvas pixels, which keeps the decoder free
// of any notion of screen or window.
#include "ui/gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace ui::gif {

namespace {

// ---- Constants of the format -------------------------------------------------------------

constexpr std::size_t SignatureSize = 6;
constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t ApplicationLabel = 0xFF;
constexpr std::size_t GraphicControlSize = 4;
constexpr std::size_t ApplicationIdSize = 11;
constexpr char LoopApplicationId[] = "NETSCAPE2.0";
constexpr std::uint8_t LoopSubBlockId = 1;

constexpr std::uint8_t ColorTableFlag = 0x80;  // in the screen and image descriptors
constexpr std::uint8_t ColorTableSizeMask = 0x07;
constexpr std::uint8_t InterlaceFlag = 0x40;     // image descriptor
constexpr std::uint8_t TransparencyFlag = 0x01;  // graphic control extension
constexpr int DisposalShift = 2;
constexpr std::uint8_t DisposalMask = 0x07;

constexpr int MinLzwCodeSize = 2;
constexpr int MaxLzwCodeSize = 8;  // of the initial (root) code size
constexpr int MaxCodeBits = 12;
constexpr int MaxCodes = 1 << MaxCodeBits;

// Rows of an interlaced image: four passes, each a start row and a step.
constexpr std::array<std::array<int, 2>, 4> InterlacePasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};

// ---- Bounds-checked reading of the file ---------------------------------------------------

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Byte(std::uint8_t& value) {
        if (pos_ >= size_) return false;
        value = data_[pos_++];
        return true;
    }
    bool Word(int& value) {  // little-endian 16 bits
        if (size_ - pos_ < 2) return false;
        value = data_[pos_] | (data_[pos_ + 1] << 8);
        pos_ += 2;
        return true;
    }
    bool Bytes(std::size_t count, const std::uint8_t*& start) {
        if (size_ - pos_ < count) return false;
        start = data_ + pos_;
        pos_ += count;
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A failure carries its message up to Decode; the struct keeps call sites to one line.
struct Failure {
    const char* message;
};

constexpr const char* Truncated = "the file is truncated";

std::uint8_t ReadByte(Reader& in) {
    std::uint8_t value = 0;
    if (!in.Byte(value)) throw Failure{Truncated};
    return value;
}

int ReadWord(Reader& in) {
    int value = 0;
    if (!in.Word(value)) throw Failure{Truncated};
    return value;
}

const std::uint8_t* ReadBytes(Reader& in, std::size_t count) {
    const std::uint8_t* start = nullptr;
    if (!in.Bytes(count, start)) throw Failure{Truncated};
    return start;
}

std::vector<Color> ReadColorTable(Reader& in, std::uint8_t packed) {
    const std::size_t count = std::size_t{2} << (packed & ColorTableSizeMask);
    const std::uint8_t* bytes = ReadBytes(in, 3 * count);
    std::vector<Color> table(count);
    for (std::size_t i = 0; i < count; ++i) table[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return table;
}

// Sub-blocks: a size byte (0 ends the chain) followed by that many bytes.
void SkipSubBlocks(Reader& in) {
    while (const std::uint8_t size = ReadByte(in)) ReadBytes(in, size);
}

std::vector<std::uint8_t> JoinSubBlocks(Reader& in) {
    std::vector<std::uint8_t> joined;
    while (const std::uint8_t size = ReadByte(in)) {
        const std::uint8_t* bytes = ReadBytes(in, size);
        joined.insert(joined.end(), bytes, bytes + size);
    }
    return joined;
}

// ---- LZW ---------------------------------------------------------------------------------

class CodeReader {
  public:
    explicit CodeReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    // False when fewer than `bits` bits remain.
    bool Next(int bits, int& code) {
        while (count_ < bits) {
            if (pos_ >= bytes_.size()) return false;
            buffer_ |= static_cast<std::uint32_t>(bytes_[pos_++]) << count_;
            count_ += 8;
        }
        code = static_cast<int>(buffer_ & ((1u << bits) - 1));
        buffer_ >>= bits;
        count_ -= bits;
        return true;
    }

  private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
    std::uint32_t buffer_ = 0;
    int count_ = 0;
};

struct StringTable {
    std::array<std::uint16_t, MaxCodes> prefix{};
    std::array<std::uint8_t, MaxCodes> suffix{};
    std::array<std::uint8_t, MaxCodes> first{};
    std::array<std::uint16_t, MaxCodes> length{};
};

// Expands the codes into `out` (exactly out.size() indices are needed; any surplus the data
// would give is dropped, as viewers do).
void ExpandLzw(const std::vector<std::uint8_t>& data, int rootBits, std::vector<std::uint8_t>& out) {
    const int clear = 1 << rootBits;
    const int end = clear + 1;
    auto table = std::make_unique<StringTable>();
    for (int c = 0; c < clear; ++c) {
        table->suffix[c] = table->first[c] = static_cast<std::uint8_t>(c);
        table->length[c] = 1;
    }
    CodeReader codes(data);
    int bits = rootBits + 1;
    int next = clear + 2;
    int previous = -1;
    std::size_t written = 0;
    const std::size_t total = out.size();

    // Writes the string of `code` (whose length is known) backwards into place.
    auto emit = [&](int code) {
        const std::size_t length = table->length[code];
        std::size_t at = written + length;
        for (int c = code; at > written; c = table->prefix[c]) {
            --at;
            if (at < total) out[at] = table->suffix[c];
        }
        written += length;
    };

    int code = 0;
    while (written < total) {
        if (!codes.Next(bits, code)) throw Failure{"the image data ends before the image is complete"};
        if (code == clear) {
            bits = rootBits + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (code == end) throw Failure{"the image data ends before the image is complete"};
        if (previous < 0) {
            if (code > clear) throw Failure{"invalid LZW code"};
            emit(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= MaxCodes)) throw Failure{"invalid LZW code"};
        if (next < MaxCodes) {
            // The new string is the previous one plus the first byte of this one; when the
            // code is the one being defined, that first byte is the previous string's own.
            const std::uint8_t firstByte = code < next ? table->first[code] : table->first[previous];
            table->prefix[next] = static_cast<std::uint16_t>(previous);
            table->suffix[next] = firstByte;
            table->first[next] = table->first[previous];
            table->length[next] = static_cast<std::uint16_t>(table->length[previous] + 1);
            ++next;
            if (next == (1 << bits) && bits < MaxCodeBits) ++bits;
        }
        emit(code);
        previous = code;
    }
}

void Deinterlace(Frame& frame) {
    if (frame.Pixels.empty()) return; // a frame of no width or no height has no rows to move
    std::vector<std::uint8_t> ordered(frame.Pixels.size());
    const std::size_t width = static_cast<std::size_t>(frame.Width);
    std::size_t source = 0;
    for (const auto& pass : InterlacePasses) {
        for (int row = pass[0]; row < frame.Height; row += pass[1]) {
            std::memcpy(ordered.data() + static_cast<std::size_t>(row) * width,
                        frame.Pixels.data() + source * width, width);
            ++source;
        }
    }
    frame.Pixels.swap(ordered);
}

// ---- Blocks ------------------------------------------------------------------------------

struct PendingControl {
    bool present = false;
    Frame settings;  // delay, disposal, transparency
};

void ReadGraphicControl(Reader& in, PendingControl& control) {
    const std::uint8_t size = ReadByte(in);
    if (size < GraphicControlSize) throw Failure{"graphic control extension too short"};
    const std::uint8_t* bytes = ReadBytes(in, size);
    control.present = true;
    control.settings.Dispose = static_cast<Disposal>((bytes[0] >> DisposalShift) & DisposalMask);
    control.settings.HasTransparency = (bytes[0] & TransparencyFlag) != 0;
    control.settings.DelayCs = bytes[1] | (bytes[2] << 8);
    control.settings.TransparentIndex = bytes[3];
    SkipSubBlocks(in);
}

void ReadApplication(Reader& in, Picture& picture) {
    const std::uint8_t size = ReadByte(in);
    const std::uint8_t* id = ReadBytes(in, size);
    const bool isLoop =
        size == ApplicationIdSize && std::memcmp(id, LoopApplicationId, ApplicationIdSize) == 0;
    while (const std::uint8_t blockSize = ReadByte(in)) {
        const std::uint8_t* block = ReadBytes(in, blockSize);
        if (isLoop && blockSize >= 3 && block[0] == LoopSubBlockId) {
            picture.HasLoopExtension = true;
            picture.LoopCount = block[1] | (block[2] << 8);
        }
    }
}

void ReadImage(Reader& in, Picture& picture, PendingControl& control) {
    Frame frame = control.present ? control.settings : Frame{};
    control = PendingControl{};
    frame.LocalColors.clear();
    frame.Left = ReadWord(in);
    frame.Top = ReadWord(in);
    frame.Width = ReadWord(in);
    frame.Height = ReadWord(in);
    const std::uint8_t packed = ReadByte(in);
    frame.Interlaced = (packed & InterlaceFlag) != 0;
    if (packed & ColorTableFlag) frame.LocalColors = ReadColorTable(in, packed);
    const std::size_t colors =
        frame.LocalColors.empty() ? picture.GlobalColors.size() : frame.LocalColors.size();
    if (colors == 0) throw Failure{"an image has no colour table"};

    const std::size_t area = static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height);
    if (area > MaxPixels) throw Failure{"an image is too large"};
    const int rootBits = ReadByte(in);
    if (rootBits < MinLzwCodeSize || rootBits > MaxLzwCodeSize) throw Failure{"invalid LZW code size"};
    const std::vector<std::uint8_t> data = JoinSubBlocks(in);
    frame.Pixels.assign(area, 0);
    ExpandLzw(data, rootBits, frame.Pixels);
    if (frame.Interlaced) Deinterlace(frame);

    for (const std::uint8_t index : frame.Pixels) {
        const bool transparent = frame.HasTransparency && index == frame.TransparentIndex;
        if (index >= colors && !transparent) throw Failure{"a colour index lies outside the colour table"};
    }
    picture.Frames.push_back(std::move(frame));
}

void ReadFile(Reader& in, Picture& picture) {
    const std::uint8_t* signature = ReadBytes(in, SignatureSize);
    if (std::memcmp(signature, "GIF87a", SignatureSize) != 0 &&
        std::memcmp(signature, "GIF89a", SignatureSize) != 0)
        throw Failure{"not a GIF file"};
    picture.Width = ReadWord(in);
    picture.Height = ReadWord(in);
    const std::uint8_t packed = ReadByte(in);
    picture.BackgroundIndex = ReadByte(in);
    ReadByte(in);  // pixel aspect ratio
    if (picture.Width == 0 || picture.Height == 0) throw Failure{"the logical screen is empty"};
    if (static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height) > MaxPixels)
        throw Failure{"the logical screen is too large"};
    if (packed & ColorTableFlag) picture.GlobalColors = ReadColorTable(in, packed);

    PendingControl control;
    for (;;) {
        const std::uint8_t introducer = ReadByte(in);
        if (introducer == Trailer) break;
        if (introducer == ImageSeparator) {
            ReadImage(in, picture, control);
        } else if (introducer == ExtensionIntroducer) {
            const std::uint8_t label = ReadByte(in);
            if (label == GraphicControlLabel)
                ReadGraphicControl(in, control);
            else if (label == ApplicationLabel)
                ReadApplication(in, picture);
            else
                SkipSubBlocks(in);  // comments, plain text: nothing to show here
        } else {
            throw Failure{"unknown block in the file"};
        }
    }
    if (picture.Frames.empty()) throw Failure{"the file holds no image"};
}

}  // namespace

bool Decode(const std::uint8_t* data, std::size_t size, Picture& picture, std::string& error) {
    picture = Picture{};
    error.clear();
    if (data == nullptr) size = 0;
    Reader in(data, size);
    try {
        ReadFile(in, picture);
        return true;
    } catch (const Failure& failure) {
        error = failure.message;
        return false;
    }
}

// ---- Playback ------------------------------------------------------------------------------

namespace {
constexpr int MinMeaningfulDelayCs = 2;
constexpr int FallbackDelayMs = 100;
constexpr int MsPerCs = 10;
constexpr Pixel OpaqueAlpha = 0xFF000000u;
}  // namespace

Player::Player(const Picture& picture) : picture_(picture) {
    Reset();
}

void Player::Reset() {
    canvas_.assign(static_cast<std::size_t>(picture_.Width) * static_cast<std::size_t>(picture_.Height),
                   TransparentPixel);
    saved_.clear();
    frame_ = 0;
    playsDone_ = 0;
    if (!picture_.Frames.empty()) DrawFrame(0);
}

bool Player::Finished() const {
    if (picture_.Frames.empty()) return true;
    if (frame_ + 1 < picture_.Frames.size()) return false;
    if (picture_.HasLoopExtension && picture_.LoopCount == 0) return false;
    const int plays = picture_.HasLoopExtension ? 1 + picture_.LoopCount : 1;
    return playsDone_ + 1 >= plays;
}

bool Player::Advance() {
    if (Finished()) return false;
    if (frame_ + 1 < picture_.Frames.size()) {
        DisposeFrame(frame_);
        ++frame_;
    } else {
        ++playsDone_;
        std::fill(canvas_.begin(), canvas_.end(), TransparentPixel);
        frame_ = 0;
    }
    DrawFrame(frame_);
    return true;
}

int Player::CurrentDelayMs() const {
    if (picture_.Frames.empty()) return FallbackDelayMs;
    const int delay = picture_.Frames[frame_].DelayCs;
    return delay < MinMeaningfulDelayCs ? FallbackDelayMs : delay * MsPerCs;
}

void Player::DrawFrame(std::size_t index) {
    const Frame& frame = picture_.Frames[index];
    if (frame.Dispose == Disposal::Previous) saved_ = canvas_;
    const std::vector<Color>& colors = frame.LocalColors.empty() ? picture_.GlobalColors : frame.LocalColors;
    for (int y = 0; y < frame.Height; ++y) {
        const int screenY = frame.Top + y;
        if (screenY >= picture_.Height) break;
        for (int x = 0; x < frame.Width; ++x) {
            const int screenX = frame.Left + x;
            if (screenX >= picture_.Width) break;
            const std::uint8_t pixel = frame.Pixels[static_cast<std::size_t>(y) * frame.Width + x];
            if (frame.HasTransparency && pixel == frame.TransparentIndex) continue;
            if (pixel >= colors.size()) continue;  // only a transparent index may lie outside
            const Color c = colors[pixel];
            canvas_[static_cast<std::size_t>(screenY) * picture_.Width + screenX] =
                OpaqueAlpha | (Pixel{c.R} << 16) | (Pixel{c.G} << 8) | Pixel{c.B};
        }
    }
}

void Player::DisposeFrame(std::size_t index) {
    const Frame& frame = picture_.Frames[index];
    if (frame.Dispose == Disposal::Previous && !saved_.empty()) {
        canvas_ = saved_;
    } else if (frame.Dispose == Disposal::Background) {
        for (int y = frame.Top; y < frame.Top + frame.Height && y < picture_.Height; ++y)
            for (int x = frame.Left; x < frame.Left + frame.Width && x < picture_.Width; ++x)
                canvas_[static_cast<std::size_t>(y) * picture_.Width + x] = TransparentPixel;
    }
}

}  // namespace ui::gif
