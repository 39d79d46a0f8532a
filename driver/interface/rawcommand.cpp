#include "driver/interface/rawcommand.h"

#include "driver/interface/guardedop.h"
#include "driver/link/llprocessor.h"

namespace tethra {

namespace {

// A plain pointer: it has no destructor of its own that could run before the library's unload
// step frees the processor (and the port it may hold) in its place among the other objects.
TLLProcessor*& Processor() {
  static TLLProcessor* processor = nullptr;
  return processor;
}

TLLProcessor& ProcessorFor(DriverSession& session) {
  if (Processor() == nullptr)
    Processor() = new TLLProcessor(session.Link);
  return *Processor();
}

}  // namespace

bool SendLLCommand(DriverSession& session, uint8_t code, const std::string& data,
                   uint8_t* replyText, int32_t replyTextCapacity, const MsgRef& msg) {
  const GuardedOperation operation{.name = "DBG_SEND_LL_COMMAND", .requireLink = false};
  return RunGuarded(session, operation, msg, [&] {
    const TLLAnswer answer = ProcessorFor(session).Execute(code, data);
    if (answer.text)
      WriteShortText(replyText, replyTextCapacity, *answer.text);
    return answer.result;
  });
}

void ReleaseLLProcessor() {
  delete Processor();
  Processor() = nullptr;
}

}  // namespace tethra
