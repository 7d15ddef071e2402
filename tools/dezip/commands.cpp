// The commands of dezip over the same units the installer uses.
//
// The directory is walked as the work goes (directory.h): an entry is listed, tested or
// extracted when the walk reaches it and then forgotten. Testing and extracting run through
// an EntryRunner (runner.h), on one thread or several, lines in directory order. Extracting
// applies the extract-all layer's rule on entry names, so an archive cannot write outside
// the chosen folder; it makes an entry's folders itself before an engine writes into them,
// each a real folder (never through a link, destination.h), restores Unix permissions and
// links of entries made on Unix, and gives folders their time stamps once everything in them
// is written. Links come last, once every other entry is written, judged together against
// the tree they join (links.h); their lines come after the others'. An entry that would
// meet an output a worker may still be writing (the same name, or a folder where that
// output is a file) waits for it, so that every -j gives what -j 1 gives.
#include "commands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console.h"
#include "deferred.h"
#include "destination.h"
#include "directory.h"
#include "links.h"
#include "packdefs/records.h"
#include "password.h"
#include "paths.h"
#include "platform/platform.h"
#include "runner.h"
#include "select.h"
#include "unzip/unzip.h"
#include "zipextract/zipextract.h"

namespace dezip {

namespace {

constexpr char LayerSeparator = '\\';
// The longest link text taken from an archive; a longer one is no link a system makes.
constexpr std::size_t MaxLinkTarget = 4095;
// Folders whose time stamps (and permissions) wait for the end of the run in memory; the
// further ones wait in a file (deferred.h).
constexpr std::size_t FoldersInMemory = 65536;

const char* StatusWord(unzip::ExtractStatus status) {
    switch (status) {
        case unzip::StatusOk:
            return "ok";
        case unzip::StatusCrcError:
            return "crc error";
        case unzip::StatusWriteError:
            return "write error";
        case unzip::StatusReadError:
            return "read error";
        case unzip::StatusArchiveError:
            return "archive error";
        case unzip::StatusAborted:
            return "aborted";
        case unzip::StatusUnsupported:
            return "unsupported";
        case unzip::StatusEncrypted:
            return "encrypted";
        case unzip::StatusWrongPassword:
            return "wrong password";
        case unzip::StatusBusy:
            return "busy";
    }
    return "error";
}

Outcome FromStatus(unzip::ExtractStatus status) {
    return {StatusWord(status), status == unzip::StatusOk};
}

// The word of a failed entry whose unfinished copy (a "~part-" file beside its name) could
// not be removed: the status's word, and that.
const char* LeftoverWord(unzip::ExtractStatus status) {
    constexpr unzip::ExtractStatus First = unzip::StatusBusy;
    constexpr unzip::ExtractStatus Last = unzip::StatusWrongPassword;
    static const std::vector<std::string> words = [] {
        std::vector<std::string> made;
        for (int s = First; s <= Last; ++s)
            made.push_back(std::string(StatusWord(static_cast<unzip::ExtractStatus>(s))) +
                           ", unfinished copy left behind");
        return made;
    }();
    if (status < First || status > Last) return StatusWord(status);
    return words[static_cast<std::size_t>(status - First)].c_str();
}

constexpr Outcome Skipped{"skipped", false};
constexpr Outcome Exists{"exists", true};
constexpr Outcome FolderMade{"ok", true};
constexpr Outcome FolderFailed{"write error", false};
constexpr Outcome WriteFailed{"write error", false};

// An entry whose bytes in the archive are not its own is refused before any engine runs.
Outcome OverlapOutcome(Overlap overlap) {
    switch (overlap) {
        case Overlap::None:
            break;
        case Overlap::Entry:
            return {"overlaps another entry", false};
        case Overlap::Directory:
            return {"overlaps the directory", false};
    }
    return {};
}

// The entry's name as patterns see it: "/" separators.
std::string SlashName(const std::string& name) {
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), LayerSeparator, '/');
    return slashed;
}

// Whether the command line's names take the entry named `name` ("\" separators).
bool Chosen(Selection& selection, const std::string& name) {
    return selection.TakesEverything() || selection.Takes(SlashName(name));
}

// The names that matched no entry, each said on standard error; ExitEntryFailed if any.
int UnmatchedStatus(const Selection& selection) {
    int status = ExitOk;
    for (const std::string& pattern : selection.Unmatched()) {
        std::fprintf(stderr, "dezip: no entry matches %s\n", DisplayName(pattern).c_str());
        status = ExitEntryFailed;
    }
    return status;
}

int Worse(int a, int b) {
    return std::max(a, b);
}

// The status of a run once its entries are done: Ctrl-C first, then the worst of the
// entries, the names and the directory.
int FinalStatus(bool allOk, const Selection& selection, const DirectoryWalk& walk) {
    if (Interrupted()) return ExitInterrupted;
    const int entries = allOk ? ExitOk : ExitEntryFailed;
    return Worse(Worse(entries, UnmatchedStatus(selection)), walk.Status());
}

// The longest output name the system takes, in the UTF-8 bytes the tool speaks: on
// Windows 259 UTF-16 units may take three bytes each, and the system itself refuses a
// longer one; on Linux, a path of PATH_MAX.
#ifdef _WIN32
constexpr std::size_t MaxOutName = unzip::MaxOutNameLength * 3;
#else
constexpr std::size_t MaxOutName = 4095;
#endif

unzip::EntryRequest RequestFor(const std::string& archive, const Entry& entry,
                               platform::WindowHandle receiver) {
    unzip::EntryRequest request;
    request.MaxOutName = MaxOutName;
    request.ArchiveName = archive.c_str();
    request.HeaderOffset = entry.headerOffset;
    request.NotifyWindow = receiver;
    request.NotifyId = 1;
    request.CentralPackedSize = entry.packedSize;
    request.CentralSize = entry.size;
    request.CentralDateTime = entry.dateTime;
    return request;
}

// Runs the request; an encrypted entry with the run's password, asked again (where it
// came from the terminal) while it does not fit.
unzip::ExtractStatus RunRequest(unzip::EngineState& engine, unzip::EntryRequest request, const Entry& entry,
                                PasswordKeeper& passwords) {
    if (!(entry.flags & packdefs::FlagEncrypted) || !unzip::DecryptionSupported())
        return unzip::Extract(engine, request);
    const std::string shown = DisplayName(entry.name);
    Password password = passwords.ForEntry(shown);
    for (;;) {
        request.Password = password.get();
        const unzip::ExtractStatus status = unzip::Extract(engine, request);
        if (status == unzip::StatusOk) passwords.Fitted();
        if (status != unzip::StatusWrongPassword) return status;
        password = passwords.Renew(password, shown);
        if (!password) return status;
    }
}

// The engine's FinishOutput for an extracted file (a Job): the permission bits the umask
// took from it given back, and the extra field's exact time, both on the open file, before
// it takes its name; false when the exact time is not set, so that the DOS one is.
bool FinishOutput(platform::FileHandle output, const void* context) {
    const Job& job = *static_cast<const Job*>(context);
    if (job.permissions != 0 && platform::PermissionsMadeFrom(job.permissions) != job.permissions)
        platform::SetPermissions(output, job.permissions);
    return job.entry.exactTime && platform::SetLastWriteTimeUtc(output, *job.entry.exactTime);
}

unsigned Workers(const Options& options) {
    return options.jobs != 0 ? options.jobs : ProcessorCount();
}

// ---- Listing ---------------------------------------------------------------------------------

// Host systems of "version made by", as PKWARE's application note numbers them.
const char* HostName(unsigned host) {
    static const char* const names[] = {"MS-DOS",   "Amiga", "OpenVMS",   "Unix",     "VM/CMS",
                                        "Atari ST", "OS/2",  "Macintosh", "Z-System", "CP/M",
                                        "Windows",  "MVS",   "VSE",       "Acorn",    "VFAT",
                                        "MVS",      "BeOS",  "Tandem",    "OS/400",   "macOS"};
    return host < sizeof names / sizeof names[0] ? names[host] : "unknown";
}

// Appends the number to the text (a form that keeps GCC 12 from a false -Wrestrict).
std::string Numbered(const char* text, unsigned number) {
    std::string name = text;
    name += std::to_string(number);
    return name;
}

// Every method PKWARE's application note numbers, by a one-word name; the reserved ones
// and those it does not know by their number ("m11").
std::string MethodName(std::uint16_t method) {
    struct Named {
        std::uint16_t method;
        const char* name;
    };
    static const Named names[] = {
        {0, "stored"},   {1, "shrunk"},    {6, "imploded"},  {7, "tokenize"}, {8, "deflated"},
        {9, "deflate64"}, {10, "dcl"},     {12, "bzip2"},    {14, "lzma"},    {16, "cmpsc"},
        {18, "terse"},   {19, "lz77"},     {20, "zstd-old"}, {93, "zstd"},    {94, "mp3"},
        {95, "xz"},      {96, "jpeg"},     {97, "wavpack"},  {98, "ppmd"},    {99, "aes"},
    };
    if (method >= packdefs::MethodReducedFirst && method <= packdefs::MethodReducedLast)
        return Numbered("reduced:", method - 1u);
    for (const Named& n : names)
        if (n.method == method) return n.name;
    return Numbered("m", method);
}

// "rwxr-x---" and its kind for a Unix mode.
std::string UnixModeText(std::uint32_t mode) {
    std::string text = IsUnixLink(mode) ? "l" : IsUnixFolder(mode) ? "d" : "-";
    const char* const letters = "rwx";
    for (int bit = 8; bit >= 0; --bit) text += (mode >> bit) & 1 ? letters[(8 - bit) % 3] : '-';
    return text;
}

// The column heads of the listing, over the columns of PrintEntryLine.
void PrintListingHeader() {
    std::printf("%10s %10s  %-9s  %-10s %-8s  %-8s  %s\n", "Size", "Packed", "Method", "Date", "Time", "CRC-32",
                "Name");
}

// The entry's modification time as local time: the exact one where an extra field gives
// it, else its DOS date and time.
platform::CalendarTime ListedTime(const Entry& e) {
    platform::CalendarTime local;
    if (e.exactTime && platform::LocalCalendarTime(*e.exactTime, local)) return local;
    return unzip::UnpackDosDateTime(e.dateTime);
}

// Sizes are unsigned 64-bit values in the archive; the directory walk keeps them in signed
// fields, where those from 2^63 on read as negative.
std::uint64_t Unsigned(std::int64_t size) {
    return static_cast<std::uint64_t>(size);
}

// A sum of sizes, exact however large: a directory may declare sizes up to 2^64 - 1,
// whose sum a 64-bit count would wrap.
class SizeTotal {
  public:
    void Add(std::uint64_t size) {
        low_ += size;
        if (low_ < size) ++high_;
    }

    std::string Decimal() const {
        constexpr unsigned HalfBits = 32;
        constexpr std::uint64_t LowHalf = 0xFFFFFFFF;
        std::uint64_t high = high_;
        std::uint64_t low = low_;
        std::string digits;
        do {  // divides high:low by 10, a 32-bit half of `low` at a time
            const std::uint64_t highRest = high % 10;
            high /= 10;
            const std::uint64_t upper = highRest << HalfBits | low >> HalfBits;
            const std::uint64_t lower = upper % 10 << HalfBits | (low & LowHalf);
            low = upper / 10 << HalfBits | lower / 10;
            digits.insert(digits.begin(), static_cast<char>('0' + lower % 10));
        } while (high != 0 || low != 0);
        return digits;
    }

  private:
    std::uint64_t high_ = 0;  // the carries out of low_, in units of 2^64
    std::uint64_t low_ = 0;
};

void PrintEntryLine(const Entry& e) {
    const platform::CalendarTime t = ListedTime(e);
    std::printf("%10" PRIu64 " %10" PRIu64 "  %-9s  %04d-%02d-%02d %02d:%02d:%02d  %08" PRIx32 "  %s\n",
                Unsigned(e.size), Unsigned(e.packedSize),
                MethodName(e.method).c_str(), t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, e.crc,
                DisplayName(e.name).c_str());
}

// The -v lines: who made the entry, its attributes, its comment.
void PrintEntryDetails(const Entry& e) {
    const unsigned host = e.versionMadeBy >> 8;
    const unsigned version = e.versionMadeBy & 0xFF;
    std::printf("    made by %s %u.%u, attributes %08" PRIx32, HostName(host), version / 10, version % 10,
                e.externalAttr);
    if (const std::uint32_t mode = UnixMode(e.versionMadeBy, e.externalAttr); mode != 0)
        std::printf(" (%s)", UnixModeText(mode).c_str());
    else if (host == 0 || host == 10 || host == 14)
        std::printf(" (%s%s%s%s%s)", e.externalAttr & 0x10 ? "d" : "-", e.externalAttr & 0x01 ? "r" : "-",
                    e.externalAttr & 0x02 ? "h" : "-", e.externalAttr & 0x04 ? "s" : "-",
                    e.externalAttr & 0x20 ? "a" : "-");
    std::printf(", flags %04x\n", e.flags);
    if (!e.encryption.empty()) std::printf("    encrypted: %s\n", e.encryption.c_str());
    if (!e.comment.empty()) std::printf("    comment: %s\n", DisplayText(e.comment).c_str());
}

}  // namespace

int ListCommand(const Options& options) {
    const std::string archive = ToLayerPath(options.archive);
    DirectoryWalk walk;
    if (!walk.Open(archive, options.archive, options.verbose)) return ExitNotArchive;
    Selection selection(options.include, options.exclude);
    PrintListingHeader();
    SizeTotal totalSize;
    SizeTotal totalPacked;
    std::uint64_t count = 0;
    Entry e;
    while (walk.Next(e)) {
        if (!Chosen(selection, e.name)) continue;
        PrintEntryLine(e);
        if (options.verbose) PrintEntryDetails(e);
        totalSize.Add(Unsigned(e.size));
        totalPacked.Add(Unsigned(e.packedSize));
        ++count;
    }
    std::printf("%10s %10s  %" PRIu64 " %s\n", totalSize.Decimal().c_str(), totalPacked.Decimal().c_str(), count,
                count == 1 ? "entry" : "entries");
    std::fflush(stdout);
    return Worse(UnmatchedStatus(selection), walk.Status());
}

int TestCommand(const Options& options) {
    const std::string archive = ToLayerPath(options.archive);
    DirectoryWalk walk;
    if (!walk.Open(archive, options.archive, false)) return ExitNotArchive;
    CatchInterrupt();
    Selection selection(options.include, options.exclude);
    PasswordKeeper passwords(options.password, options.havePassword);
    EntryRunner runner(
        archive, Workers(options),
        [&archive, &passwords](const Job& job, unzip::EngineState& engine, platform::WindowHandle receiver) {
            try {
                return FromStatus(RunRequest(engine, RequestFor(archive, job.entry, receiver), job.entry, passwords));
            } catch (const platform::IoError&) {
                return Outcome{"read error", false};
            }
        });
    Entry entry;
    while (!Interrupted() && walk.Next(entry)) {
        if (!Chosen(selection, entry.name)) continue;
        Job job;
        job.decided = OverlapOutcome(entry.overlap);
        job.entry = std::move(entry);  // the walk fills every field again
        runner.Add(std::move(job));
    }
    runner.Drain();
    return FinalStatus(runner.AllOk(), selection, walk);
}

namespace {

void StampFolder(const DeferredFolder& folder) {
    if (folder.exactTime)
        platform::SetLastWriteTimeUtcOf(folder.path.c_str(), *folder.exactTime);
    else
        platform::SetLastWriteTimeOf(folder.path.c_str(), unzip::UnpackDosDateTime(folder.dateTime));
    if (folder.permissions != 0) platform::SetPermissions(folder.path.c_str(), folder.permissions);
}

// The names that workers may still be writing, so that an entry that would meet one waits
// for it, as it would at -j 1: an entry of the same name (its -n test and its output would
// race with the first one's), or one that needs a folder where one of them is a file (the
// calling thread would make the folder before the file is written, and the file would fail
// in its place).
class PendingOutputs {
  public:
    void Add(std::uint64_t job, const std::string& name) {
        const std::string key = Key(name);
        order_.emplace_back(job, key);
        ++count_[key];
    }

    // Whether the entry named `name` meets a name still pending; `finished` is the runner's
    // count of jobs over, whose names are forgotten first.
    bool Meets(const std::string& name, std::uint64_t finished) {
        while (!order_.empty() && order_.front().first < finished) {
            const auto found = count_.find(order_.front().second);
            if (--found->second == 0) count_.erase(found);
            order_.pop_front();
        }
        if (count_.empty()) return false;
        const std::string key = Key(name);
        for (std::size_t cut = key.find(LayerSeparator); cut != std::string::npos;
             cut = key.find(LayerSeparator, cut + 1))
            if (count_.count(key.substr(0, cut)) != 0) return true;
        return count_.count(key) != 0;
    }

    void Clear() {
        order_.clear();
        count_.clear();
    }

  private:
    // The name as the system tells names apart: without a final separator, and on Windows
    // without the case of ASCII letters.
    static std::string Key(std::string name) {
        while (!name.empty() && name.back() == LayerSeparator) name.pop_back();
#ifdef _WIN32
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
        return name;
    }

    std::deque<std::pair<std::uint64_t, std::string>> order_;  // the job that writes each name
    std::unordered_map<std::string, unsigned> count_;
};

// Everything of an extraction that runs on the calling thread.
class Extraction {
  public:
    Extraction(const Options& options, const std::string& archive, const std::string& destination,
               PasswordKeeper& passwords)
        : options_(options), archive_(archive), destination_(destination), passwords_(passwords) {}

    // The job of an entry: decided here when no engine is needed. A link's job is left to
    // MakeLinks, which decides whether it may be made once everything else is written.
    Job Prepare(Entry entry) {
        Job job;
        job.entry = std::move(entry);
        const Entry& e = job.entry;
        job.decided = OverlapOutcome(e.overlap);
        if (job.decided.word != nullptr) return job;
        if (zipextract::IsSkippedEntry(e.name, e.packedSize, e.size)) {
            job.decided = Skipped;
            return job;
        }
        const std::string outName = destination_ + e.name;
        const std::uint32_t mode = UnixMode(e.versionMadeBy, e.externalAttr);
        if (outName.back() == LayerSeparator || IsUnixFolder(mode)) {
            job.decided = MakeFolder(outName, e, mode);
            return job;
        }
        const bool link = IsUnixLink(mode);
        if (options_.keepExisting && !link && platform::PathExists(outName.c_str())) {
            job.decided = Exists;
            return job;
        }
        if (!MakeParent(outName)) {
            job.decided = WriteFailed;
            return job;
        }
        job.outName = outName;
        job.permissions = PermissionsOf(mode);
#ifdef _WIN32
        if (link) job.decided = Skipped;  // no links made here
#endif
        return job;
    }

    // Keeps a link's job for MakeLinks (decided already or not).
    void DeferLink(Job job) { links_.push_back(std::move(job)); }

    // Once every other entry is written: reads the links' texts, judges them together and
    // makes those that may be, in archive order, handing each line to the runner.
    void MakeLinks(EntryRunner& runner) {
        std::vector<Outcome> outcomes(links_.size());
        std::vector<LinkRequest> requests;
        std::vector<std::size_t> requestOf;  // the link of each request
        for (std::size_t i = 0; i < links_.size() && !Interrupted(); ++i) {
            if (links_[i].decided.word != nullptr) {
                outcomes[i] = links_[i].decided;
                continue;
            }
            std::string target;
            outcomes[i] = ReadLinkText(links_[i], runner.OwnEngine(), runner.OwnReceiver(), target);
            if (outcomes[i].word != nullptr) continue;
            requests.push_back({links_[i].entry.name, std::move(target)});
            requestOf.push_back(i);
        }
        const NodeLookup lookup = [this](const std::string& name) {
            Node node;
            const std::string path = destination_ + name;
            node.kind = name.empty() ? NodeKind::Folder : KindAt(path);
            if (node.kind == NodeKind::Link && !platform::ReadLink(path.c_str(), node.linkText))
                node.linkText.clear();  // unreadable: leads nowhere known
            return node;
        };
        const std::vector<LinkVerdict> verdicts = JudgeLinks(requests, lookup, options_.keepExisting);
        for (std::size_t r = 0; r < requests.size(); ++r)
            outcomes[requestOf[r]] = Place(links_[requestOf[r]].outName, requests[r].target, verdicts[r]);
        for (std::size_t i = 0; i < links_.size(); ++i) {
            if (outcomes[i].word == nullptr) break;  // Ctrl-C came first
            links_[i].decided = outcomes[i];
            runner.Add(std::move(links_[i]));
        }
        links_.clear();
    }

    void StampFolders() {
        deferred_.ApplyAll([this](const DeferredFolder& folder) {
            if (KindAt(folder.path) == NodeKind::Folder && RealFoldersOnTheWay(destination_, folder.path))
                StampFolder(folder);
        });
    }

  private:
    // A link entry's text, which is its data; nullptr as the word when it was read.
    Outcome ReadLinkText(const Job& job, unzip::EngineState& engine, platform::WindowHandle receiver,
                         std::string& target) {
        const unzip::OutputSink sink = [&target](const std::uint8_t* data, std::uint32_t count) {
            if (target.size() + count > MaxLinkTarget) return false;
            target.append(reinterpret_cast<const char*>(data), count);
            return true;
        };
        unzip::EntryRequest request = RequestFor(archive_, job.entry, receiver);
        request.Sink = &sink;
        unzip::ExtractStatus read = unzip::StatusReadError;
        try {
            read = RunRequest(engine, request, job.entry, passwords_);
        } catch (const platform::IoError&) {
            return Outcome{"read error", false};
        }
        if (read == unzip::StatusWriteError) return Skipped;  // too long to be a link
        if (read != unzip::StatusOk) return FromStatus(read);
        return Outcome{};
    }

    // Makes the link the judge allowed; what stands in its place goes, as an extracted
    // file replaces one, but never a folder, and nothing is reached through a link.
    Outcome Place(const std::string& outName, const std::string& target, LinkVerdict verdict) {
        switch (verdict) {
            case LinkVerdict::Outside:
                return Skipped;
            case LinkVerdict::InTheWay:
                return WriteFailed;
            case LinkVerdict::Exists:
                return Exists;
            case LinkVerdict::Made:
                break;
        }
        if (!RealFoldersOnTheWay(destination_, outName)) return WriteFailed;
        const NodeKind there = KindAt(outName);
        if (there == NodeKind::Folder) return WriteFailed;
        if (there != NodeKind::Missing && platform::DeleteFile(outName.c_str()) != platform::IoOk)
            return WriteFailed;
        return platform::MakeLink(outName.c_str(), target.c_str()) == platform::IoOk ? Outcome{"ok", true}
                                                                                     : WriteFailed;
    }

    Outcome MakeFolder(const std::string& outName, const Entry& entry, std::uint32_t mode) {
        const std::string folder = outName.back() == LayerSeparator ? outName : outName + LayerSeparator;
        if (!MakeRealFolders(destination_, folder)) return FolderFailed;
        const std::string path = folder.substr(0, folder.size() - 1);
        const DeferredFolder deferred{path, entry.dateTime, entry.exactTime, PermissionsOf(mode)};
        if (!deferred_.Add(deferred)) StampFolder(deferred);  // nowhere to keep it: now, then
        return FolderMade;
    }

    // Makes the folder an output goes into, once per folder in a row of entries: a real
    // folder, as is every folder on its way.
    bool MakeParent(const std::string& outName) {
        const std::string parent = outName.substr(0, outName.find_last_of(LayerSeparator) + 1);
        if (parent == lastParent_) return true;
        if (!MakeRealFolders(destination_, parent)) return false;
        lastParent_ = parent;
        return true;
    }

    const Options& options_;
    const std::string& archive_;
    const std::string& destination_;
    PasswordKeeper& passwords_;
    DeferredFolders deferred_{FoldersInMemory};
    std::vector<Job> links_;  // waiting for MakeLinks, in archive order
    std::string lastParent_;
};

}  // namespace

int ExtractCommand(const Options& options) {
    const std::string archive = ToLayerPath(options.archive);
    const std::string destination = ToLayerFolder(options.destination);
    DirectoryWalk walk;
    if (!walk.Open(archive, options.archive, false)) return ExitNotArchive;
    CatchInterrupt();
    zipextract::ForceFolders(destination);
    Selection selection(options.include, options.exclude);
    PasswordKeeper passwords(options.password, options.havePassword);
    Extraction extraction(options, archive, destination, passwords);
    EntryRunner runner(
        archive, Workers(options),
        [&archive, &passwords, &options](const Job& job, unzip::EngineState& engine,
                                         platform::WindowHandle receiver) {
            unzip::EntryRequest request = RequestFor(archive, job.entry, receiver);
            request.OutName = job.outName.c_str();
            request.MakeFolders = false;  // made already, by the calling thread
            // -n holds to the end: a file that appears meanwhile is not replaced either.
            request.KeepExisting = options.keepExisting;
            platform::IoResult outputError = platform::IoOk;
            request.OutputError = &outputError;
            unzip::EntryRequest::Leftover leftover;
            request.LeftBehind = &leftover;
            // Made with its permissions; the rest and the time go on the open file, before it
            // takes its name.
            request.Permissions = job.permissions;
            request.FinishOutput = FinishOutput;
            request.FinishContext = &job;
            request.GiveAttributes = false;
            try {
                const unzip::ExtractStatus status = RunRequest(engine, request, job.entry, passwords);
                if (status == unzip::StatusWriteError && options.keepExisting && outputError == platform::IoFileExists)
                    return Exists;
                if (leftover.Error != platform::IoOk) return Outcome{LeftoverWord(status), false};
                return FromStatus(status);
            } catch (const platform::IoError&) {
                // An I/O error the system raised on the way.
                return Outcome{"write error", false};
            }
        });
    PendingOutputs pending;
    std::uint64_t handedIn = 0;
    Entry entry;
    while (!Interrupted() && walk.Next(entry)) {
        if (!Chosen(selection, entry.name)) continue;
        if (pending.Meets(entry.name, runner.Finished())) {
            runner.Drain();
            pending.Clear();
        }
        const std::uint32_t mode = UnixMode(entry.versionMadeBy, entry.externalAttr);
        Job job = extraction.Prepare(std::move(entry));  // the walk fills every field again
        if (IsUnixLink(mode)) {
            extraction.DeferLink(std::move(job));  // every link's line comes after the others'
            continue;
        }
        if (job.decided.word == nullptr) pending.Add(handedIn, job.entry.name);
        runner.Add(std::move(job));
        ++handedIn;
    }
    runner.Drain();
    extraction.MakeLinks(runner);
    runner.Drain();
    extraction.StampFolders();
    return FinalStatus(runner.AllOk(), selection, walk);
}

int PrintCommand(const Options& options) {
    const std::string archive = ToLayerPath(options.archive);
    DirectoryWalk walk;
    if (!walk.Open(archive, options.archive, false)) return ExitNotArchive;
    CatchInterrupt();
    BinaryStandardOutput();
    Selection selection(options.include, options.exclude);
    PasswordKeeper passwords(options.password, options.havePassword);
    const unzip::ArchiveHold hold(unzip::ProcessEngine(), archive.c_str());
    const unzip::OutputSink toStandardOutput = [](const std::uint8_t* data, std::uint32_t count) {
        return std::fwrite(data, 1, count, stdout) == count;
    };
    bool allOk = true;
    Entry entry;
    while (!Interrupted() && walk.Next(entry)) {
        if (!Chosen(selection, entry.name)) continue;
        if (entry.name.empty() || entry.name.back() == LayerSeparator) continue;  // folders hold no data
        unzip::EntryRequest request = RequestFor(archive, entry, platform::NoWindow);
        request.NotifyId = 0;
        request.Sink = &toStandardOutput;
        Outcome outcome = OverlapOutcome(entry.overlap);
        try {
            if (outcome.word == nullptr)
                outcome = FromStatus(RunRequest(unzip::ProcessEngine(), request, entry, passwords));
        } catch (const platform::IoError&) {
            outcome = Outcome{"read error", false};
        }
        std::fflush(stdout);
        std::fprintf(stderr, "%s  %s\n", outcome.word, DisplayName(entry.name).c_str());
        allOk = allOk && outcome.ok;
    }
    return FinalStatus(allOk, selection, walk);
}

}  // namespace dezip
