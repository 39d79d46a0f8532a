// The session guard of the programming flows: how it leaves programming mode for each way a flow's
// body can end (work done, refused, raised), and that a failure while leaving never hides the
// failure that ended the body.
#include <gtest/gtest.h>

#include <string>

#include "driver/interface/programmingflow.h"
#include "driver/link/comport.h"
#include "driver/link/icdexceptions.h"
#include "driver/link/icdlink.h"

namespace tethra {
namespace {

// A family that counts how often it is told to leave programming mode.
class TCountingTarget : public TFPIC {
 public:
  bool VerifyAfterWrite() override { return false; }
  void EndSession() override {
    ++ends;
    if (endFailure)
      throw TComException("Could not output to COM port");
  }
  int ends = 0;
  bool endFailure = false;
};

enum class BodyEnd { WorkDone, Refused, Raised };

// A flow's body under the guard, as RunProgrammingFlow runs it.
void RunBody(TCountingTarget& target, TIcdLink& link, SessionEnd end, BodyEnd body) {
  TProgrammingSessionGuard programming(target, link, end);
  if (body == BodyEnd::Raised)
    throw EICDMemoryReadFailed("Canceled by the user");
  programming.Close(body == BodyEnd::WorkDone);
}

TEST(ProgrammingSessionGuardTest, EachWayOutEndsTheSessionAsTheFlowSays) {
  struct Case {
    SessionEnd end;
    BodyEnd body;
    int familyEnds;
    bool raises;
  };
  // The link has no ICD, so a voltage-off command fails as an unanswered one would.
  for (const Case c : {
           Case{SessionEnd::FamilyEnd, BodyEnd::WorkDone, 1, false},
           Case{SessionEnd::FamilyEnd, BodyEnd::Refused, 1, false},
           Case{SessionEnd::FamilyEnd, BodyEnd::Raised, 1, true},
           Case{SessionEnd::VoltageOffReported, BodyEnd::WorkDone, 1, true},
           Case{SessionEnd::VoltageOffReported, BodyEnd::Refused, 1, false},
           Case{SessionEnd::VoltageOffReported, BodyEnd::Raised, 1, true},
           Case{SessionEnd::LeftByFlow, BodyEnd::WorkDone, 0, false},
           Case{SessionEnd::LeftByFlow, BodyEnd::Refused, 0, false},
           Case{SessionEnd::LeftByFlow, BodyEnd::Raised, 1, true},
       }) {
    TCountingTarget target;
    TIcdLink link;
    bool raised = false;
    try {
      RunBody(target, link, c.end, c.body);
    } catch (const EICDException&) {
      raised = true;
    }
    const std::string which = "end " + std::to_string(static_cast<int>(c.end)) + ", body " +
                              std::to_string(static_cast<int>(c.body));
    EXPECT_EQ(target.ends, c.familyEnds) << which;
    EXPECT_EQ(raised, c.raises) << which;
  }
}

TEST(ProgrammingSessionGuardTest, AFailureWhileLeavingDoesNotHideTheBodysFailure) {
  TCountingTarget target;
  target.endFailure = true;
  TIcdLink link;
  try {
    RunBody(target, link, SessionEnd::FamilyEnd, BodyEnd::Raised);
    ADD_FAILURE() << "the body's failure was lost";
  } catch (const EICDMemoryReadFailed& failure) {
    EXPECT_EQ(failure.Message(), "Canceled by the user");
  }
  EXPECT_EQ(target.ends, 1);
}

}  // namespace
}  // namespace tethra
