#include "bench/program_file.h"

#include "platform/textio/textio.h"

namespace bench {

namespace {
constexpr long kTitleBytes = 16;
}

ProgramFile::ProgramFile(const std::string& path, Kind kind)
    : ProgramFile(textio::OpenRead(path), kind) {}

ProgramFile::ProgramFile(std::FILE* file, Kind kind) : file_(file), kind_(kind) {
    if (file_ != nullptr && kind == Kind::DspProgram) {
        skip_title();
    }
}

// Read past rather than seek over, as a stream need not be seekable; a
// file shorter than its title simply has no words.
void ProgramFile::skip_title() {
    for (long i = 0; i < kTitleBytes && std::fgetc(file_) != EOF; ++i) {
    }
}

ProgramFile::~ProgramFile() {
    if (file_ != nullptr) {
        textio::Close(file_);
    }
}

bool ProgramFile::next(uint32_t* value) {
    if (file_ == nullptr) {
        return false;
    }
    int32_t v = 0;
    const auto radix =
        kind_ == Kind::DspProgram ? textio::Radix::Hexadecimal : textio::Radix::Decimal;
    if (textio::ScanIntegers(file_, radix, &v, 1) != 1 || std::ferror(file_)) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace bench
