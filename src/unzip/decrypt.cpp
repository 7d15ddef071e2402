// Decryption of encrypted entries: the choice of cipher, and the traditional PKWARE cipher
// ("ZipCrypto", PKWARE's application note, section 6.1) itself.
//
// ZipCrypto keeps three 32-bit keys, set up from the password and then stirred by every
// plain byte; each cipher byte is the plain byte XOR a byte drawn from the third key. The
// key updates are steps of ZIP's CRC-32, so it is a few lines over the engine's CrcTable.
// The data opens with 12 encrypted bytes of which the last must decrypt to a check byte
// (the high byte of the CRC-32, or of the DOS time when the CRC follows in a data
// descriptor): that catches all but 1 in 256 wrong passwords before anything is written.
// The rest show at the end: a CRC-32 that does not match, or data the method finds broken,
// is taken as a wrong password, as a damaged entry cannot be told from one here.
#include <cstdint>
#include <memory>

#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/crc32.h"
#include "unzip/engine.h"
#include "unzip/extension.h"
#include "unzip/extra_methods.h"

namespace unzip {

namespace {

constexpr std::uint32_t ZipCryptoHeaderSize = 12;
constexpr std::uint32_t InitialKeys[3] = {0x12345678, 0x23456789, 0x34567890};
constexpr std::uint32_t KeyMultiplier = 134775813;

class ZipCrypto final : public EntryDecryption {
  public:
    ZipCrypto(const platform::Secret& password, std::int64_t dataSize) : left_(dataSize) {
        for (std::size_t i = 0; i < password.Size(); ++i) Stir(password.Data()[i]);
    }
    ~ZipCrypto() override { platform::WipeMemory(keys_, sizeof keys_); }

    // Decrypts bytes of the encryption header or of the data (all of them while the
    // data's size is unknown, -1).
    void Decrypt(std::uint8_t* Data, std::uint32_t Count) override {
        std::uint32_t n = Count;
        if (left_ >= 0 && left_ < n) n = static_cast<std::uint32_t>(left_);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t t = keys_[2] | 2;
            Data[i] = static_cast<std::uint8_t>(Data[i] ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8));
            Stir(Data[i]);
        }
        if (left_ >= 0) left_ -= n;
    }

    bool AfterData(EngineState&, ExtractStatus) override { return false; }

    ExtractStatus Verdict(EngineState& engine, ExtractStatus Status, bool& CrcMatches) override {
        if ((Status == StatusOk && !CrcMatches) || Status == StatusArchiveError) {
            engine.LastFault = Fault::None;
            return StatusWrongPassword;
        }
        return Status;
    }

  private:
    static std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
        return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    }
    void Stir(std::uint8_t plain) {
        keys_[0] = CrcStep(keys_[0], plain);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * KeyMultiplier + 1;
        keys_[2] = CrcStep(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
    }

    std::uint32_t keys_[3] = {InitialKeys[0], InitialKeys[1], InitialKeys[2]};
    std::int64_t left_;  // bytes still to decrypt; -1 for all
};

ExtractStatus StartZipCrypto(EngineState& engine, const EncryptedEntry& entry) {
    if (engine.CompressedSize < ZipCryptoHeaderSize) return engine.Fail(Fault::EncryptionHeader);
    const bool sizeKnown = engine.CompressedSize != DeferredSizeMarker;
    auto cipher = std::make_unique<ZipCrypto>(entry.Password, sizeKnown ? engine.CompressedSize : -1);
    std::uint8_t header[ZipCryptoHeaderSize];
    std::uint32_t done = 0;
    if (engine.ReadArchive(header, ZipCryptoHeaderSize, done) != platform::IoOk || done < ZipCryptoHeaderSize)
        return engine.Fail(Fault::EncryptionHeader);
    cipher->Decrypt(header, ZipCryptoHeaderSize);
    const std::uint8_t check = (entry.Flags & packdefs::FlagDataDescriptor)
                                   ? static_cast<std::uint8_t>(entry.DateTime >> 8)
                                   : static_cast<std::uint8_t>(entry.Crc >> 24);
    if (header[ZipCryptoHeaderSize - 1] != check) return StatusWrongPassword;
    if (sizeKnown) engine.CompressedSize -= ZipCryptoHeaderSize;
    engine.Decryption = std::move(cipher);
    return StatusOk;
}

}  // namespace

ExtractStatus StartDecryption(EngineState& engine, const EncryptedEntry& entry) {
    if (entry.Flags & packdefs::FlagStrongEncryption) return StatusUnsupported;  // not read here
    if (entry.HeaderMethod == packdefs::MethodAes) return StartAesDecryption(engine, entry);
    return StartZipCrypto(engine, entry);
}

}  // namespace unzip
