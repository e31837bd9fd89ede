/*
 * Runs qelflash in the test process, with temporary files standing in for its standard streams.
 * Qelflash puts those files into env, marks it as not a terminal, calls RunQelflash, and reads
 * each output file back; Lines splits text for the checks.
 */
#include "qelflash_run.h"

#include <cstdio>
#include <sstream>

namespace qeltest {

namespace {

// The file was just written through this same handle, so it is flushed and rewound before reading.
// It is then read in 4096-byte chunks until fread returns 0.
std::string ReadAll(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    return text;
}

}  // namespace

QelflashRun Qelflash(const std::vector<std::string>& args, qel::FlashEnvironment env,
                     std::optional<std::string> input) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = nullptr;
    // The input text is written and then rewound, so the program reads it from the start and meets
    // end-of-file after it. With no input, In stays null.
    if (input) {
        in = std::tmpfile();
        std::fwrite(input->data(), 1, input->size(), in);
        std::rewind(in);
    }
    env.Out = out;
    env.Err = err;
    env.In = in;
    env.Terminal = false;
    QelflashRun run;
    run.status = qel::RunQelflash(args, env);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    if (in != nullptr) std::fclose(in);
    return run;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace qeltest
