// The Harvest+ board's program files as the loaders read them.
//
// DSP program (".lod"): the first 16 bytes are a title and are skipped;
// then hexadecimal words separated by white space: N, a header word, N
// program words. FPGA configuration ("dac.ttf"): decimal values, one per
// configuration byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

class ProgramFile {
  public:
    enum class Kind { DspProgram, FpgaConfiguration };
    // Opens `path` (a DSP program is positioned after its title).
    ProgramFile(const std::string& path, Kind kind);
    // Reads an open stream from its start, and closes it.
    ProgramFile(std::FILE* file, Kind kind);
    ~ProgramFile();
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    bool is_open() const { return file_ != nullptr; }
    // The next word or value; false at the end, at text that is not one,
    // or when the read failed (the last word may be cut short).
    bool next(uint32_t* value);

  private:
    void skip_title();

    std::FILE* file_ = nullptr;
    Kind kind_;
};

// The file's place: the program's directory and the name (kept with the
// panels, which own the directory).
std::string program_path(const char* name);

} // namespace bench
