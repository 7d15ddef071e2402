// WinZip's AES encryption (AE-1 and AE-2), the one file that reaches the cryptographic
// library (libgcrypt).
//
// The entry's data is: a salt (8, 12 or 16 bytes for 128, 192 or 256-bit keys), a 2-byte
// password verifier, the encrypted data, and a 10-byte authentication code. PBKDF2 with
// HMAC-SHA1 and 1000 rounds turns the password and the salt into the AES key, an HMAC key
// of the same size and the verifier. The data is AES in counter mode with a 16-byte
// little-endian counter that starts at 1 (libgcrypt's own counter mode counts big-endian,
// so the counter blocks are made here and encrypted as a batch); the authentication code
// is the first 10 bytes of the HMAC-SHA1 of the encrypted data.
//
// A verifier that does not match is a wrong password, found before anything is written.
// The few wrong passwords that pass it show at the end: the authentication code does not
// match and the data did not come out whole. A code that does not match data that came
// out whole (its CRC-32 matching, for AE-1) is a damaged code, an archive error.
#include <gcrypt.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "packdefs/records.h"
#include "platform/platform.h"
#include "unzip/engine.h"
#include "unzip/extension.h"
#include "unzip/extra_methods.h"

namespace unzip {

namespace {

namespace AesExtra = packdefs::AesExtra;

constexpr unsigned KeyDerivationRounds = 1000;
constexpr std::uint32_t VerifierSize = 2;
constexpr std::uint32_t AuthenticationCodeSize = 10;
constexpr std::uint32_t BlockSize = 16;
constexpr std::uint32_t BatchBlocks = 128;  // counter blocks encrypted in one call
constexpr std::uint32_t MaxKeySize = 32;
constexpr std::uint32_t SkipPiece = 65536;  // data read only for the authentication code, a piece at a time

struct Strength {
    int Cipher;
    std::uint32_t KeySize;
    std::uint32_t SaltSize;
};

// Strengths 1, 2 and 3 of the AES extra field.
bool StrengthOf(std::uint8_t code, Strength& strength) {
    switch (code) {
        case 1:
            strength = {GCRY_CIPHER_AES128, 16, 8};
            return true;
        case 2:
            strength = {GCRY_CIPHER_AES192, 24, 12};
            return true;
        case 3:
            strength = {GCRY_CIPHER_AES256, 32, 16};
            return true;
        default:
            return false;
    }
}

enum class CodeCheck { NotMade, Matches, Differs, Unreadable };

class AesDecryption final : public EntryDecryption {
  public:
    AesDecryption(std::uint64_t dataStart, std::int64_t dataSize, bool keepsCrc)
        : dataStart_(dataStart), dataSize_(dataSize), keepsCrc_(keepsCrc) {}

    ~AesDecryption() override {
        if (cipher_ != nullptr) gcry_cipher_close(cipher_);  // libgcrypt wipes the key it held
        if (mac_ != nullptr) gcry_md_close(mac_);
        platform::WipeMemory(keyStream_, sizeof keyStream_);
        platform::WipeMemory(counter_, sizeof counter_);
    }

    // Keys from the derived bytes; false when the library refuses them.
    bool SetKeys(const Strength& strength, const std::uint8_t* derived) {
        return gcry_cipher_open(&cipher_, strength.Cipher, GCRY_CIPHER_MODE_ECB, 0) == 0 &&
               gcry_cipher_setkey(cipher_, derived, strength.KeySize) == 0 &&
               gcry_md_open(&mac_, GCRY_MD_SHA1, GCRY_MD_FLAG_HMAC) == 0 &&
               gcry_md_setkey(mac_, derived + strength.KeySize, strength.KeySize) == 0;
    }

    void Decrypt(std::uint8_t* Data, std::uint32_t Count) override {
        std::uint32_t n = Count;
        if (static_cast<std::int64_t>(n) > dataSize_ - done_)
            n = static_cast<std::uint32_t>(dataSize_ - done_);
        gcry_md_write(mac_, Data, n);  // the code covers the encrypted bytes
        for (std::uint32_t i = 0; i < n; ++i) {
            if (streamPos_ == streamLength_) NextKeyStream();
            Data[i] ^= keyStream_[streamPos_++];
        }
        done_ += n;
    }

    bool AfterData(EngineState& engine, ExtractStatus Status) override {
        if (Status == StatusAborted || Status == StatusWriteError) return false;
        check_ = CheckCode(engine);
        return check_ != CodeCheck::Unreadable;
    }

    ExtractStatus Verdict(EngineState& engine, ExtractStatus Status, bool& CrcMatches) override {
        if (!keepsCrc_) CrcMatches = true;  // AE-2 leaves the CRC-32 out: the code stands for it
        if (check_ == CodeCheck::NotMade) return Status;
        if (check_ == CodeCheck::Unreadable)
            return Status == StatusOk ? engine.Fail(Fault::InputEnded) : Status;
        const bool whole = Status == StatusOk && CrcMatches;
        if (check_ == CodeCheck::Matches) return Status;
        if (whole) return engine.Fail(Fault::AuthenticationCode);
        engine.LastFault = Fault::None;
        return StatusWrongPassword;
    }

  private:
    // The next batch of key stream: the counter blocks that follow, encrypted.
    void NextKeyStream() {
        for (std::uint32_t b = 0; b < BatchBlocks; ++b) {
            for (std::uint32_t i = 0; i < BlockSize && ++counter_[i] == 0; ++i) {
            }
            std::memcpy(keyStream_ + b * BlockSize, counter_, BlockSize);
        }
        gcry_cipher_encrypt(cipher_, keyStream_, sizeof keyStream_, nullptr, 0);
        streamPos_ = 0;
        streamLength_ = sizeof keyStream_;
    }

    // Runs the rest of the encrypted data (what the method left unread) through the code,
    // then reads the stored code and compares. The archive then stands right after it.
    CodeCheck CheckCode(EngineState& engine) {
        std::uint8_t piece[SkipPiece];
        if (engine.SeekArchive(dataStart_ + static_cast<std::uint64_t>(done_)) != platform::IoOk)
            return CodeCheck::Unreadable;
        while (done_ < dataSize_) {
            const std::int64_t left = dataSize_ - done_;
            const std::uint32_t n = left < SkipPiece ? static_cast<std::uint32_t>(left) : SkipPiece;
            std::uint32_t got = 0;
            if (engine.ReadArchive(piece, n, got) != platform::IoOk || got < n) return CodeCheck::Unreadable;
            gcry_md_write(mac_, piece, n);
            done_ += n;
        }
        std::uint8_t stored[AuthenticationCodeSize];
        std::uint32_t got = 0;
        if (engine.ReadArchive(stored, AuthenticationCodeSize, got) != platform::IoOk ||
            got < AuthenticationCodeSize)
            return CodeCheck::Unreadable;
        const unsigned char* computed = gcry_md_read(mac_, GCRY_MD_SHA1);
        return computed != nullptr && std::memcmp(computed, stored, AuthenticationCodeSize) == 0
                   ? CodeCheck::Matches
                   : CodeCheck::Differs;
    }

    gcry_cipher_hd_t cipher_ = nullptr;
    gcry_md_hd_t mac_ = nullptr;
    std::uint8_t counter_[BlockSize] = {};  // the last counter block used, little-endian
    std::uint8_t keyStream_[BatchBlocks * BlockSize] = {};
    std::uint32_t streamPos_ = 0;
    std::uint32_t streamLength_ = 0;
    const std::uint64_t dataStart_;  // where the encrypted data starts in the archive
    const std::int64_t dataSize_;    // its size
    std::int64_t done_ = 0;          // bytes of it decrypted (or run through the code) so far
    const bool keepsCrc_;            // AE-1
    CodeCheck check_ = CodeCheck::NotMade;
};

}  // namespace

bool StartCryptoLibrary() {
    // Started by the first AES entry, not at the program's start: its start looks for
    // configuration files and probes the processor, which most runs never need. The
    // first call starts it; one on another thread meanwhile waits for it.
    static const bool started = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
        // Keys are wiped here once used; the library's locked memory pool is not needed.
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return started;
}

ExtractStatus StartAesDecryption(EngineState& engine, const EncryptedEntry& entry) {
    if (!StartCryptoLibrary()) return StatusUnsupported;
    const auto block = packdefs::FindExtraField(entry.Extra.data(), entry.Extra.size(), AesExtra::Id);
    Strength strength{};
    if (!block || block->size() < AesExtra::Size ||
        packdefs::ReadLe16(block->data() + AesExtra::VendorAt) != AesExtra::Vendor ||
        !StrengthOf((*block)[AesExtra::StrengthAt], strength))
        return engine.Fail(Fault::EncryptionHeader);
    const std::uint16_t version = packdefs::ReadLe16(block->data() + AesExtra::VersionAt);
    const std::int64_t overhead = strength.SaltSize + VerifierSize + AuthenticationCodeSize;
    // The authentication code lies at the data's end, which must be known.
    if (engine.CompressedSize == DeferredSizeMarker || engine.CompressedSize < overhead)
        return engine.Fail(Fault::EncryptionHeader);

    std::uint8_t salt[MaxKeySize / 2 + VerifierSize];
    std::uint32_t done = 0;
    const std::uint32_t headerSize = strength.SaltSize + VerifierSize;
    if (engine.ReadArchive(salt, headerSize, done) != platform::IoOk || done < headerSize)
        return engine.Fail(Fault::EncryptionHeader);

    const std::uint32_t derivedSize = 2 * strength.KeySize + VerifierSize;
    std::uint8_t derived[2 * MaxKeySize + VerifierSize];
    if (gcry_kdf_derive(entry.Password.Data(), entry.Password.Size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt,
                        strength.SaltSize, KeyDerivationRounds, derivedSize, derived) != 0) {
        platform::WipeMemory(derived, sizeof derived);
        return engine.Fail(Fault::NoMemory);
    }
    if (std::memcmp(derived + 2 * strength.KeySize, salt + strength.SaltSize, VerifierSize) != 0) {
        platform::WipeMemory(derived, sizeof derived);
        return StatusWrongPassword;
    }
    const std::uint64_t dataStart = static_cast<std::uint64_t>(entry.DataOffset) + headerSize;
    auto aes = std::make_unique<AesDecryption>(dataStart, engine.CompressedSize - overhead,
                                               version == AesExtra::VersionAe1);
    const bool keyed = aes->SetKeys(strength, derived);
    platform::WipeMemory(derived, sizeof derived);
    if (!keyed) return engine.Fail(Fault::NoMemory);
    engine.CompressedSize -= overhead;
    engine.Decryption = std::move(aes);
    return StatusOk;
}

}  // namespace unzip
