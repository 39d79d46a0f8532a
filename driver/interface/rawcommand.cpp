#include "driver/interface/rawcommand.h"

#include <memory>

#include "driver/interface/guardedop.h"
#include "driver/link/llprocessor.h"

namespace tethra {

namespace {

std::unique_ptr<TLLProcessor>& Processor() {
  static std::unique_ptr<TLLProcessor> processor;
  return processor;
}

TLLProcessor& ProcessorFor(DriverSession& session) {
  if (!Processor())
    Processor() = std::make_unique<TLLProcessor>(session.Link);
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
  Processor().reset();
}

}  // namespace tethra
