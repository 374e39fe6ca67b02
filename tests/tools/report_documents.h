// The JSON documents the programs write, read as a script reads them: parsed,
// and held to the schema that ships with the program, so that no test takes
// a document the schema would refuse.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cassix::testing {

// The whole document (cassix_version, schema_version, recordings). A test
// fails where the text is no JSON or breaks the schema; the result is then
// null.
nlohmann::json ReadReport(const std::string& text);
nlohmann::json ReadReportFile(const std::string& path);

// The entry of a document's only recording; null (and a failure) when the
// document holds another number of them.
nlohmann::json OnlyRecording(const nlohmann::json& document);

}  // namespace cassix::testing
