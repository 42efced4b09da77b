// The JSON form of a read's failure, as the page and headless callers read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/types/json_forms.hpp"

namespace qv::modbus {
namespace {

// Writes a ReadFailure of several kinds with to_json and compares the result with a JSON literal.
// The table pairs each failure with its expected text, and one loop runs over the pairs. The
// numbers reach the ends of their ranges, such as address 65535, unit 247, 125 registers and 2000
// coils, so a field cut too narrow would show.
TEST(ReadFailureJson, EachKindKeepsItsRequestAndText) {
    struct Case {
        ReadFailure failure;
        const char* json;
    };
    // The braces fill a ReadFailure by position: kind, code, function, address, count, unit id,
    // text.
    const std::vector<Case> cases{
        {{FailureKind::Exception, 2, 3, 4999, 2, 1, "Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1"},
         R"({"kind":"exception","code":2,"function":3,"address":4999,"count":2,"unit_id":1,)"
         R"("text":"Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1"})"},
        {{FailureKind::Timeout, 0, 4, 65535, 125, 247, "No answer within 80 ms: FC4 at 65535, 125 registers"},
         R"({"kind":"timeout","code":0,"function":4,"address":65535,"count":125,"unit_id":247,)"
         R"("text":"No answer within 80 ms: FC4 at 65535, 125 registers"})"},
        {{FailureKind::Lost, 0, 1, 0, 2000, 0, "Connection closed by peer: FC1 at 0, 2000 coils"},
         R"({"kind":"lost","code":0,"function":1,"address":0,"count":2000,"unit_id":0,)"
         R"("text":"Connection closed by peer: FC1 at 0, 2000 coils"})"},
        {{FailureKind::Malformed, 0, 2, 7, 1, 9, "Answer does not fit the request: FC2 at 7, 1 input"},
         R"({"kind":"malformed","code":0,"function":2,"address":7,"count":1,"unit_id":9,)"
         R"("text":"Answer does not fit the request: FC2 at 7, 1 input"})"},
        {{FailureKind::Refused, 0, 0, 0, 0, 0, "Disconnected"},
         R"({"kind":"refused","code":0,"function":0,"address":0,"count":0,"unit_id":0,"text":"Disconnected"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The literal is parsed first, so values are compared and not the spacing of the text.
        EXPECT_EQ(to_json(c.failure), Json::parse(c.json));
    }
}

}  // namespace
}  // namespace qv::modbus
