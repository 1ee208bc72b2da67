#include "capture/data_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/converter_figures.h"
#include "capture/sample_buffers.h"
#include "platform/textio/textio.h"
#include "platform/ui/userint.h"

namespace {

constexpr const char* kEol = "\r\n";

// Doubles in the shortest form that reads back as the same value.
std::string real(double value) {
    char text[64];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    return text;
}

// Writes every line, closes, and reports a file that could not be written
// instead of losing the user's data silently.
int write_lines(const std::string& path, const std::string& text) {
    std::FILE* file = textio::OpenWrite(path);
    bool ok = file != nullptr;
    if (ok) {
        ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        ok = textio::Close(file) == 0 && ok;
    }
    if (!ok) {
        ui::MessagePopup("Error Message.", "Could not write the file " + path);
        return -1;
    }
    return 0;
}

void line(std::string& out, const std::string& text) {
    out += text;
    out += kEol;
}

const char* const kIncompatible = "ERROR: Incompatible Data File";

} // namespace

int write_data_file(const std::string& path) {
    std::string out;
    out.reserve(16 * (samples + 4));
    line(out, part);
    line(out, real(fs));
    line(out, std::to_string(samples));
    line(out, std::to_string(range));
    for (int i = 0; i < samples && i < kMaxSamples; ++i) {
        line(out, std::to_string(work_samples[i]));
    }
    return write_lines(path, out);
}

int write_spectrum_file(const std::string& path) {
    std::string out;
    out.reserve(40 * (samples / 2 + 6));
    line(out, part);
    line(out, real(fs) + " sample freq.");
    line(out, std::to_string(samples) + " samples");
    line(out, std::to_string(range) + " range");
    line(out, "Frequency \tMagnitude");
    // The converter figures follow the header as "#" lines, which table
    // readers skip: a reader of the header and rows reads the file as before.
    for (const std::string& figure : spectrum_file_figure_lines(last_converter_figures)) {
        line(out, figure);
    }
    char x[64];
    for (int i = 0; i <= samples / 2 && i < kMaxSamples; ++i) {
        std::snprintf(x, sizeof x, "%.6f", plot_x[i]);
        line(out, std::string(x) + "\t" + real(plot_y[i]));
    }
    return write_lines(path, out);
}

int write_histogram_file(const std::string& path) {
    // Codes of a loaded file may span the whole int range: no overflow.
    const long long points =
        bin_width > 0 ? (static_cast<long long>(hist_max) - hist_min) / bin_width : -1;
    std::string out;
    line(out, part);
    line(out, std::to_string(samples) + " samples");
    line(out, std::to_string(points) + " points");
    line(out, std::to_string(hist_max) + " maximum");
    line(out, std::to_string(hist_min) + " minimum");
    line(out, "Bin # \t\tCounts");
    for (int i = 0; i <= points && i < kMaxSamples; ++i) {
        line(out, real(plot_y[i]) + "\t\t" + std::to_string(index_data[i]));
    }
    return write_lines(path, out);
}

int read_data_file(const std::string& path) {
    std::FILE* file = textio::OpenRead(path);
    if (file == nullptr) {
        return kDataFileNotOpened;
    }
    // A folder opens for reading on Linux, but holds no file to read.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        textio::Close(file);
        return kDataFileNotOpened;
    }
    const int status = read_data_file(file);
    textio::Close(file);
    return status;
}

namespace {

// What a data file held, as far as it could be read; nothing of the
// program's state is touched while it is read.
struct DataFileContents {
    std::string tag;            // empty when the file gave none that can be kept
    std::optional<double> fs;   // a positive, finite rate
    std::optional<int> count;   // the sample count, as given
    std::optional<int> range;   // a full-scale code of at least 1
    std::vector<int32_t> block; // the samples read, at most count
    // Something was wrong with the file: the user is told once.
    bool incompatible = false;
    // Nothing may be taken from it: a tag too long to keep, a sample count
    // outside 1 .. kMaxSamples, or a read error (the last number may be
    // cut short).
    bool refused = false;
};

DataFileContents parse_data_file(std::FILE* file) {
    DataFileContents in;
    // A NUL byte is no text: the tag would end there, perhaps empty, and
    // the next saved file would start with the rate instead of a tag.
    if (textio::ScanWord(file, &in.tag) != 1 || in.tag.find('\0') != std::string::npos) {
        in.tag.clear();
        in.incompatible = true;
    }
    std::string rate_word;
    if (textio::ScanWord(file, &rate_word) == 1) {
        char* end = nullptr;
        const double rate = std::strtod(rate_word.c_str(), &end);
        // A rate that is not a positive finite number would put NaN or
        // infinity into every frequency the tests show and write.
        // The whole word must be the number (strtod stops at a NUL byte).
        if (end == rate_word.c_str() + rate_word.size() && std::isfinite(rate) && rate > 0) {
            in.fs = rate;
        }
    }
    if (!in.fs) {
        in.incompatible = true;
    }
    int32_t header[2] = {0, 0};
    const int header_read = textio::ScanIntegers(file, textio::Radix::Decimal, header, 2);
    if (header_read >= 1) {
        in.count = header[0];
    }
    // A full-scale code below 1 would give a reference sine of nothing.
    if (header_read >= 2 && header[1] >= 1) {
        in.range = header[1];
    } else {
        in.incompatible = true;
    }
    if (in.tag.size() > sizeof part - 1 ||
        (in.count && (*in.count < 1 || *in.count > kMaxSamples))) {
        in.incompatible = in.refused = true;
        return in;
    }
    if (in.count) {
        in.block.resize(*in.count);
        const int read =
            textio::ScanIntegers(file, textio::Radix::Decimal, in.block.data(), *in.count);
        in.block.resize(std::max(read, 0));
        if (read < *in.count) {
            in.incompatible = true;
        }
    }
    // A read that failed is no end of the file: the last number may be cut
    // short. Nothing is taken from a file the disk could not give whole.
    if (std::ferror(file) != 0) {
        in.incompatible = in.refused = true;
    }
    return in;
}

// Each item the file gave takes effect, as it would have on its own; the
// block's samples beyond those read keep what they held.
void apply_data_file(const DataFileContents& in) {
    if (!in.tag.empty()) {
        std::snprintf(part, sizeof part, "%s", in.tag.c_str());
    }
    if (in.fs) {
        fs = *in.fs;
    }
    if (in.count) {
        samples = *in.count;
    }
    if (in.range) {
        range = *in.range;
    }
    std::copy(in.block.begin(), in.block.end(), work_samples);
}

} // namespace

// The whole file is read before anything is taken from it. A refused file
// changes nothing; any other file, even one the user is told is
// incompatible, gives every item it could read.
int read_data_file(std::FILE* file) {
    const DataFileContents in = parse_data_file(file);
    if (in.incompatible) {
        ui::MessagePopup("", kIncompatible); // one message per file
    }
    if (in.refused) {
        return kDataFileRefused;
    }
    apply_data_file(in);
    if (!in.count) {
        return kDataFileNoBlock;
    }
    return static_cast<int>(in.block.size()) == *in.count ? 0 : -1;
}
