#include "directory.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "ZipRead/ZipRead.h"
#include "commands.h"
#include "names.h"
#include "paths.h"
#include "packdefs/records.h"
#include "platform/platform.h"

namespace dezip {

namespace {

void Fail(const std::string& shownName, const std::string& reason) {
    std::fprintf(stderr, "dezip: %s: %s\n", shownName.c_str(), reason.c_str());
}

// Why a file could not be opened, in the words of the tool.
std::string OpenFailure(platform::IoResult code) {
    switch (code) {
        case platform::IoFileNotFound:
            return "no such file";
        case platform::IoPathNotFound:
            return "no such folder";
        case platform::IoAccessDenied:
            return "permission denied";
        case platform::IoTooManyOpenFiles:
            return "too many open files";
        default:
            return "cannot open the file (system error " + std::to_string(code) + ")";
    }
}

}  // namespace

// Says why no directory was found (`result`, from ArchiveFindFirst); false, or true for
// an archive whose walk ends at once (its directory lists no entry).
bool DirectoryWalk::Refuse(const std::string& archive, std::int32_t result) const {
    const std::uint32_t attributes = platform::GetAttributes(archive.c_str());
    if (attributes != platform::InvalidAttributes && (attributes & platform::AttrFolder) != 0) {
        Fail(shownName_, "is a folder");
        return false;
    }
    platform::FileHandle probe = platform::NoFile;
    if (const platform::IoResult opened = platform::OpenRead(archive.c_str(), probe);
        opened != platform::IoOk) {
        Fail(shownName_, OpenFailure(opened));
        return false;
    }
    platform::Close(probe);
    // The installer's archive test wants a local header first (or after an MS-DOS program);
    // a tool also takes what other archivers take: any file whose directory can be read,
    // behind a stub of any kind or under a name without a ".".
    if (!ZipRead::IsArchiveFile(archive.c_str())) {
        Fail(shownName_, "not a ZIP archive");
        return false;
    }
    if (result == ZipRead::FindUnreadable) {
        Fail(shownName_, "cannot read the central directory");
        return false;
    }
    if (result == ZipRead::FindNoDirectory) {
        Fail(shownName_, "has no central directory");
        return false;
    }
    return true;
}

DirectoryWalk::~DirectoryWalk() {
    ZipRead::ArchiveFindClose(search_);
}

bool DirectoryWalk::Open(const std::string& archive, const std::string& commandLineName, bool keepComments) {
    shownName_ = DisplayText(commandLineName);
    keepComments_ = keepComments;
    std::memset(&search_, 0, sizeof search_);
    const std::int32_t result = ZipRead::ArchiveFindFirst(archive.c_str(), search_);
    // A directory found is the archive opened and read: the archive is looked at further
    // only to say why none was.
    if (result != ZipRead::FindOk && !Refuse(archive, result)) return false;
    if (search_.ExtraBytes > 0)
        std::fprintf(stderr, "dezip: %s: %lld extra bytes before or inside the archive\n", shownName_.c_str(),
                     static_cast<long long>(search_.ExtraBytes));
    else if (search_.ExtraBytes < 0)  // told as a magnitude, which the most negative count has only unsigned
        std::fprintf(stderr, "dezip: %s: the directory starts %llu bytes before its recorded offset\n",
                     shownName_.c_str(), 0 - static_cast<unsigned long long>(search_.ExtraBytes));
    if (search_.DirectorySize != search_.DirectorySizeDeclared)
        std::fprintf(stderr, "dezip: %s: the end record gives the directory %llu bytes, it has %llu\n",
                     shownName_.c_str(), static_cast<unsigned long long>(search_.DirectorySizeDeclared),
                     static_cast<unsigned long long>(search_.DirectorySize));
    pending_ = result == ZipRead::FindOk;
    overlaps_.emplace(search_.DirectoryStart, DirectoryReplay(archive));
    return true;
}

namespace {

// The encryption an entry declares, by name; "" for none.
std::string EncryptionName(const packdefs::TArchiveSearchRec& search) {
    if (!(search.Flags & packdefs::FlagEncrypted)) return {};
    if (search.Flags & packdefs::FlagStrongEncryption) return "PKWARE strong encryption";
    if (search.Method != packdefs::MethodAes) return "ZipCrypto";
    const auto block = packdefs::FindExtraField(search.Extra, search.ExtraLength, packdefs::AesExtra::Id);
    if (!block || block->size() < packdefs::AesExtra::Size) return "AES (no AES field)";
    const unsigned strength = (*block)[packdefs::AesExtra::StrengthAt];
    const unsigned version = packdefs::ReadLe16(block->data() + packdefs::AesExtra::VersionAt);
    const std::string bits = strength >= 1 && strength <= 3 ? std::to_string(64 + 64 * strength) : "?";
    return "AES-" + bits + " (AE-" + std::to_string(version) + ")";
}

// The method the data was compressed with: an AES entry's real one from its AES field.
std::uint16_t DataMethod(const packdefs::TArchiveSearchRec& search) {
    if (search.Method != packdefs::MethodAes) return search.Method;
    const auto block = packdefs::FindExtraField(search.Extra, search.ExtraLength, packdefs::AesExtra::Id);
    if (!block || block->size() < packdefs::AesExtra::Size) return search.Method;
    return packdefs::ReadLe16(block->data() + packdefs::AesExtra::MethodAt);
}

}  // namespace

bool DirectoryWalk::Next(Entry& entry) {
    if (!pending_) return false;
    entry.name = EntryName(search_);
    entry.headerOffset = search_.HeaderOffset;
    entry.size = search_.Size;
    entry.packedSize = search_.PackedSize;
    entry.dateTime = static_cast<std::uint32_t>(search_.DateTime);
    entry.crc = static_cast<std::uint32_t>(search_.Crc);
    entry.externalAttr = search_.ExternalAttr;
    entry.method = DataMethod(search_);
    entry.flags = search_.Flags;
    entry.encryption = EncryptionName(search_);
    if (const auto exact = packdefs::ExtraModificationTime(search_.Extra, search_.ExtraLength))
        entry.exactTime = platform::UtcTime{exact->Seconds, exact->Nanoseconds};
    else
        entry.exactTime.reset();
    entry.versionMadeBy = search_.VersionMadeBy;
    entry.overlap = overlaps_->Take(EntrySpan(search_));
    if (keepComments_)
        entry.comment.assign(reinterpret_cast<const char*>(search_.Comment), search_.CommentLength);
    else
        entry.comment.clear();
    ++read_;
    pending_ = ZipRead::ArchiveFindNext(search_) == ZipRead::FindOk;
    return true;
}

int DirectoryWalk::Status() const {
    if (search_.DirectoryEnded && read_ >= search_.EntriesDeclared) return ExitOk;
    std::fprintf(stderr, "dezip: %s: directory damaged: %llu %s declared, %llu read\n", shownName_.c_str(),
                 static_cast<unsigned long long>(search_.EntriesDeclared),
                 search_.EntriesDeclared == 1 ? "entry" : "entries", static_cast<unsigned long long>(read_));
    return read_ == 0 ? ExitNotArchive : ExitEntryFailed;
}

}  // namespace dezip
