#include "capture/data_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    const int status = read_data_file(file);
    textio::Close(file);
    return status;
}

int read_data_file(std::FILE* file) {
    // The whole file is checked before anything is taken from it, so that
    // a refused file leaves the block and the settings as they were.
    bool bad = false;
    // One message per file, however many of its items are wrong.
    auto complain = [&bad] {
        if (!bad) {
            ui::MessagePopup("", kIncompatible);
        }
        bad = true;
    };
    // A NUL byte is no text: the tag would end there, perhaps empty, and
    // the next saved file would start with the rate instead of a tag.
    std::string tag;
    if (textio::ScanWord(file, &tag) != 1 || tag.find('\0') != std::string::npos) {
        tag.clear();
        complain();
    }
    std::string rate_word;
    double rate = fs;
    bool have_rate = false;
    if (textio::ScanWord(file, &rate_word) == 1) {
        char* end = nullptr;
        rate = std::strtod(rate_word.c_str(), &end);
        // A rate that is not a positive finite number would put NaN or
        // infinity into every frequency the tests show and write.
        // The whole word must be the number (strtod stops at a NUL byte).
        have_rate = end == rate_word.c_str() + rate_word.size() && std::isfinite(rate) && rate > 0;
    }
    if (!have_rate) {
        complain();
    }
    int32_t header[2] = {0, 0};
    const int header_read = textio::ScanIntegers(file, textio::Radix::Decimal, header, 2);
    // A full-scale code below 1 would give a reference sine of nothing.
    const bool have_range = header_read >= 2 && header[1] >= 1;
    if (header_read < 2 || !have_range) {
        complain();
    }
    const int count = header[0];
    if (tag.size() > sizeof part - 1 || (header_read >= 1 && (count < 1 || count > kMaxSamples))) {
        if (!bad) {
            complain();
        }
        return kDataFileRefused;
    }
    std::vector<int32_t> block;
    int read = 0;
    if (header_read >= 1) {
        block.resize(count);
        read = textio::ScanIntegers(file, textio::Radix::Decimal, block.data(), count);
        if (read < count) {
            complain();
        }
    }

    // A read that failed is no end of the file: the last number may be cut
    // short. Nothing is taken from a file the disk could not give whole.
    if (std::ferror(file) != 0) {
        if (!bad) {
            complain();
        }
        return kDataFileRefused;
    }

    // Items read so far take effect, as each one would have on its own.
    if (!tag.empty()) {
        std::snprintf(part, sizeof part, "%s", tag.c_str());
    }
    if (have_rate) {
        fs = rate;
    }
    if (header_read >= 1) {
        samples = count;
    }
    if (have_range) {
        range = header[1];
    }
    for (int i = 0; i < read; ++i) {
        work_samples[i] = block[i];
    }
    if (header_read < 1) {
        return kDataFileNoBlock;
    }
    return read == count ? 0 : -1;
}
