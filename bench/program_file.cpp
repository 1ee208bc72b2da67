#include "bench/program_file.h"

#include "platform/textio/textio.h"

namespace bench {

namespace {
constexpr long kTitleBytes = 16;
}

ProgramFile::ProgramFile(const std::string& path, Kind kind) : kind_(kind) {
    file_ = textio::OpenRead(path);
    if (file_ != nullptr && kind == Kind::DspProgram && std::fseek(file_, kTitleBytes, SEEK_SET)) {
        textio::Close(file_);
        file_ = nullptr;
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
    if (textio::ScanIntegers(file_, radix, &v, 1) != 1) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace bench
