/*
 * Parses report text in-process, then pipes the same text to an external schema checker, and
 * returns the parsed value only if both accept it. Failures are recorded without stopping the
 * test, so callers carry on with a JSON null.
 */
#include "report_documents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "program_runner.h"

namespace cassix::testing {

nlohmann::json ReadReport(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        ADD_FAILURE() << "not a JSON document:\n" << text;
        return nullptr;
    }
    // The checker every suite shares, fed the text as the program wrote it.
    RunSetup setup;
    // Captured by reference: the first call hands over the whole text, the next returns false to
    // end the input.
    bool sent = false;
    setup.stdinPipe = [&](std::string& piece) {
        if (sent) return false;
        piece = text;
        sent = true;
        return true;
    };
    const RunResult checked = RunProgramWith(CASSIX_SCHEMA_PYTHON, {CASSIX_SCHEMA_CHECK, "-"}, setup);
    if (checked.status != 0) {
        ADD_FAILURE() << "the report breaks its schema (status " << checked.status << "):\n"
                      << checked.err << checked.out << "the document:\n" << text;
        return nullptr;
    }
    return document;
}

nlohmann::json ReadReportFile(const std::string& path) {
    // Binary mode keeps line endings as written, so the checker sees the file's exact bytes.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "no report at " << path;
        return nullptr;
    }
    return ReadReport(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

nlohmann::json OnlyRecording(const nlohmann::json& document) {
    // The key test must come first, as operator[] on a const object requires the key to exist.
    if (!document.is_object() || !document.contains("recordings") || document["recordings"].size() != 1) {
        ADD_FAILURE() << "not a report of one recording:\n" << document.dump(2);
        return nullptr;
    }
    return document["recordings"][0];
}

}  // namespace cassix::testing
