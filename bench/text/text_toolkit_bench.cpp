// Micro-benchmarks of the text toolkit's per-request operations, on Google
// Benchmark: what every sign request and every file load pays.

#include "forum/client_signing.h"
#include "text/encoding.h"
#include "store/packed_data.h"
#include "text/split_text.h"
#include "text/text_between.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string signParams = "BDUSS=" + std::string(192, 'x')
    + "&_client_id=wappc_1234567891234_123&_client_type=2&_client_version=6.2.2"
      "&fid=&kw=%E6%9D%8E%E6%AF%85&tbs=0123456789abcdef0123456789"
      "&timestamp=1700000000000";

void computeSignOfASignRequest(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dovrane::computeSign(signParams));
}
BENCHMARK(computeSignOfASignRequest);

void urlEncodeAForumName(benchmark::State& state)
{
    const std::string name = "李毅吧的朋友们";
    for (auto _ : state)
        benchmark::DoNotOptimize(dovrane::urlEncodeUtf8(name));
}
BENCHMARK(urlEncodeAForumName);

void errorCodeOfASignReply(benchmark::State& state)
{
    const std::string reply = R"({"user_info":{"user_id":"1000","is_sign_in":1,"cont_sign_num":3},)"
                              R"("error_code":"0","time":1700000000,"ctime":0,"logid":1234567890})";
    for (auto _ : state)
        benchmark::DoNotOptimize(dovrane::textBetween(reply, "\"error_code\":\"", "\""));
}
BENCHMARK(errorCodeOfASignReply);

void splitAnAccountFile(benchmark::State& state)
{
    std::string file;
    for (int i = 0; i < state.range(0); ++i)
        file += "用户" + std::to_string(i) + "|dpapi:" + std::string(80, 'A')
            + "|dpapi:" + std::string(300, 'B') + "-!!-";
    for (auto _ : state) {
        for (const auto& record : dovrane::splitText(file, "-!!-"))
            benchmark::DoNotOptimize(dovrane::splitText(record, "|"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(splitAnAccountFile)->Arg(10)->Arg(1000);

void packAndUnpackADoNotSignList(benchmark::State& state)
{
    std::string list;
    for (int i = 0; i < state.range(0); ++i)
        list += "贴吧" + std::to_string(i) + "|";
    for (auto _ : state) {
        const auto packed = dovrane::packData(list);
        benchmark::DoNotOptimize(dovrane::unpackData(packed.value_or(std::string())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(packAndUnpackADoNotSignList)->Arg(100)->Arg(10000);

// A 12-byte Sign.dat whose header claims 64 MiB: what reading it costs.
void unpackATinyFileThatClaims64MiB(benchmark::State& state)
{
    const std::string container("\x0D\x0F\x3E\x03\x00\x00\x00\x04\x78\x78\x78\x78", 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(dovrane::unpackData(container));
}
BENCHMARK(unpackATinyFileThatClaims64MiB);

} // namespace

BENCHMARK_MAIN();
