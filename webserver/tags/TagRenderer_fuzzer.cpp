// Renders arbitrary templates against a small request: a template may be
// refused with EHtmlParseException, but must never crash, hang or leave a
// loop row attached to the request.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "webserver/tags/MemoryTagContext.h"
#include "webserver/tags/TagRenderer.h"

namespace {

std::unique_ptr<TMemoryTagContext> MakeContext() {
  auto context = std::make_unique<TMemoryTagContext>();
  context->SetParameter("on", "true");
  context->SetParameter("off", "false");
  context->SetParameter("markup", "<b class=\"x\">&</b>");
  context->SetFormParameter("user", "a<b\"&c");
  context->SetFormParameter("period", "weekly");
  context->SetString("title", "Fish & <Chips>");
  context->SetUserLevel(kRoleLevelUser);
  TListBundle& rows = context->AddListBundle("rows");
  for (const char* name : {"Night", "Lunch", "Weekend"}) {
    TListBundleItem& row = rows.Add();
    row.SetValue("name", name);
    TListBundle& days = row.AddSubList("days");
    days.Add().SetValue("day", "Mo");
    days.Add().SetValue("day", "Tu");
  }
  context->AddListBundle("empty");
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::unique_ptr<TMemoryTagContext> context = MakeContext();
  try {
    // A smaller work bound than pages get keeps each run short under the
    // sanitizers; the code paths are the same.
    const std::string page = RenderPage(text, *context, {64, size_t{4} << 20});
    // Without any "<" there is neither a tag nor a comment to change.
    if (text.find('<') == std::string::npos && page != text) {
      __builtin_trap();
    }
  } catch (const EHtmlParseException&) {
  }
  if (context->AttachedItemCount() != 0) {
    __builtin_trap();
  }
  return 0;
}
