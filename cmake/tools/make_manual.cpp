// Turns a command's --help text into its manual page, and into the header the command prints it
// from, so that the two can never say different things. Runs at build time.
//   lumen-make-manual lumen-progress.txt --version 0.4.0 --page lumen-progress.1 --header help.hpp
//
// The help text is plain text in this shape (everything else is a mistake, reported with its line):
//   Usage: NAME SYNOPSIS...        first line; indented lines after it continue the synopsis
//   One line saying what it does.  the summary (the page's NAME line)
//                                  a blank line, then blocks separated by blank lines:
//   Heading:                       a line of at most three words ending in ':' starts a section
//   Text at the margin...          a paragraph (lines at the margin run together)
//     TERM    description          an item: two spaces, the term, two or more spaces, its text;
//             more description     lines indented further continue it; a term alone on its line
//                                  takes the indented lines below it as its text
//     command line                 inside a section whose heading starts with "Example": shown as is
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::size_t indentOf(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? line.size() : first;
}

std::string trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(line.substr(first, line.find_last_not_of(' ') - first + 1));
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text as roff reads it literally: backslashes escaped, every '-' the minus that option names
// need (so that they can be copied from the page), and no line taken for a request.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

bool isHeading(std::string_view line) {
    if (line.empty() || line.front() == ' ' || line.back() != ':') return false;
    std::size_t words = 1;
    for (char c : line) words += c == ' ' ? 1 : 0;
    return words <= 3;
}

class PageWriter {
public:
    PageWriter(const std::vector<std::string>& lines, std::string version) : lines_(lines), version_(std::move(version)) {}

    std::string write() {
        synopsis();
        while (at_ < lines_.size()) block();
        return out_.str();
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw Error("line " + std::to_string(at_ + 1) + ": " + what);
    }
    bool blank(std::size_t i) const { return i >= lines_.size() || trimmed(lines_[i]).empty(); }

    void synopsis() {
        if (lines_.empty() || lines_[0].rfind("Usage: ", 0) != 0) fail("the text must start with 'Usage: NAME'");
        std::string usage = lines_[0].substr(7);
        for (at_ = 1; at_ < lines_.size() && !blank(at_) && indentOf(lines_[at_]) > 0; ++at_) {
            usage += ' ';
            usage += trimmed(lines_[at_]);
        }
        const std::size_t space = usage.find(' ');
        name_ = usage.substr(0, space);
        const std::string arguments = space == std::string::npos ? "" : usage.substr(space + 1);
        std::string summary;
        for (; !blank(at_); ++at_) {
            if (!summary.empty()) summary += ' ';
            summary += trimmed(lines_[at_]);
        }
        if (summary.empty()) fail("a one-line summary must follow the usage");
        if (summary.back() == '.') summary.pop_back();
        summary[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(summary[0])));
        out_ << ".TH " << roff(upper(name_)) << " 1 \"\" \"lumen " << version_ << "\" \"User Commands\"\n"
             << ".nh\n.ad l\n"  // no hyphenated names, no stretched lines of option names
             << ".SH NAME\n" << roff(name_) << " \\- " << roff(summary) << "\n"
             << ".SH SYNOPSIS\n.B " << roff(name_) << "\n";
        if (!arguments.empty()) out_ << roff(arguments) << "\n";
        out_ << ".SH DESCRIPTION\n";
    }

    void block() {
        if (blank(at_)) {
            ++at_;
            return;
        }
        const std::string& line = lines_[at_];
        if (isHeading(line)) {
            section_ = line.substr(0, line.size() - 1);
            out_ << ".SH " << roff(upper(section_)) << "\n";
            ++at_;
        } else if (indentOf(line) == 0) {
            out_ << ".PP\n";
            for (; !blank(at_) && indentOf(lines_[at_]) == 0 && !isHeading(lines_[at_]); ++at_) {
                out_ << roff(lines_[at_]) << "\n";
            }
        } else if (section_.rfind("Example", 0) == 0) {
            out_ << ".PP\n.RS 4\n.nf\n";
            for (; !blank(at_); ++at_) out_ << roff(lines_[at_].substr(2)) << "\n";
            out_ << ".fi\n.RE\n";
        } else {
            item();
        }
    }

    void item() {
        const std::string& line = lines_[at_];
        if (indentOf(line) != 2) fail("an item starts two spaces in");
        const std::size_t gap = line.find("  ", 2);
        out_ << ".TP\n.B " << roff(trimmed(line.substr(0, gap))) << "\n";
        if (gap != std::string::npos) out_ << roff(trimmed(line.substr(gap))) << "\n";
        for (++at_; !blank(at_) && indentOf(lines_[at_]) > 2; ++at_) out_ << roff(trimmed(lines_[at_])) << "\n";
    }

    const std::vector<std::string>& lines_;
    std::string version_;
    std::size_t at_ = 0;
    std::string name_;
    std::string section_;
    std::ostringstream out_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw Error("cannot write " + path);
}

std::string helpHeader(const std::string& source, const std::string& text) {
    constexpr std::string_view kDelimiter = "lumen_help";
    if (text.find(")" + std::string(kDelimiter) + "\"") != std::string::npos) throw Error("the text ends the raw string");
    return "// Generated from " + source + " by lumen-make-manual: edit that file, not this one.\n"
           "#pragma once\n\n"
           "inline constexpr char kUsage[] = R\"" + std::string(kDelimiter) + "(" + text + ")" +
           std::string(kDelimiter) + "\";\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, version = "0", page, header;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--version" && hasValue) {
            version = argv[++i];
        } else if (arg == "--page" && hasValue) {
            page = argv[++i];
        } else if (arg == "--header" && hasValue) {
            header = argv[++i];
        } else if (source.empty() && !arg.empty() && arg[0] != '-') {
            source = arg;
        } else {
            std::cerr << "Usage: lumen-make-manual HELP.txt [--version V] [--page OUT.1] [--header OUT.hpp]\n";
            return 2;
        }
    }
    if (source.empty()) {
        std::cerr << "lumen-make-manual: no help text given\n";
        return 2;
    }
    try {
        const std::string text = readFile(source);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.find('\t') != std::string::npos) throw Error("line " + std::to_string(lines.size() + 1) + ": a tab");
            lines.push_back(line);
        }
        if (!page.empty()) writeFile(page, PageWriter(lines, version).write());
        if (!header.empty()) writeFile(header, helpHeader(source.substr(source.find_last_of('/') + 1), text));
    } catch (const Error& error) {
        std::cerr << "lumen-make-manual: " << source << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
