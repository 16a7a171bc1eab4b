// Rendering of the demo's page template (a title, a visitor, a panel around
// three groups with nested member lists, a language text, an input) with the
// data the demo's "page" action gives it, through RenderPage as a request
// does. References in the same run: copying the template text, and one
// std::string::find of "<" after another over it (the least any scan does).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "webserver/demo/DemoApplication.h"
#include "webserver/tags/MemoryTagContext.h"
#include "webserver/tags/TagRenderer.h"

namespace {

std::string PageTemplate() {
  std::ifstream file(TAG_BENCH_PAGE);
  if (!file) {
    throw std::runtime_error(std::string("cannot read ") + TAG_BENCH_PAGE);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What the demo action attaches to the request for a visitor named Eve.
void FillPageData(TMemoryTagContext& context) {
  context.SetParameter("title", "Groups");
  context.SetParameter("visitor", "Eve");
  context.SetFormParameter("name", "Eve");
  context.SetParameter("show.groups", "true");
  context.SetString("w.prev", "Previous");
  AddDemoGroups(context.AddListBundle("groups"));
}

void BM_RenderDemoPage(benchmark::State& state) {
  const std::string page = PageTemplate();
  TMemoryTagContext context;
  FillPageData(context);
  for (auto _ : state) {
    std::string rendered = RenderPage(page, context);
    benchmark::DoNotOptimize(rendered);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_RenderDemoPage);

void BM_Reference_CopyTemplate(benchmark::State& state) {
  const std::string page = PageTemplate();
  for (auto _ : state) {
    std::string copy = page;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Reference_CopyTemplate);

void BM_Reference_FindEveryLessThan(benchmark::State& state) {
  const std::string page = PageTemplate();
  for (auto _ : state) {
    size_t count = 0;
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Reference_FindEveryLessThan);

}  // namespace
