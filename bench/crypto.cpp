/*
 * Times sealing and opening one small ChaCha20-Poly1305 message, 40 bytes of text with 11 bytes of
 * associated data, with the key and nonce drawn before the timed loop.
 */
#include <benchmark/benchmark.h>

#include "Trelvani/Security/Crypto.h"

using namespace Trelvani;

static void BM_SealPointerMove(benchmark::State& state) {
  const auto key = Crypto::randomArray<32>();
  const auto nonce = Crypto::randomArray<12>();
  std::uint8_t aad[11] = {};
  std::uint8_t plain[40] = {};
  // Room for the text plus the tag that seal appends.
  std::uint8_t out[sizeof plain + Crypto::ChaChaPoly::kTagSize];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crypto::ChaChaPoly::seal(key, nonce, aad, plain, out));
  }
}
BENCHMARK(BM_SealPointerMove);

static void BM_OpenPointerMove(benchmark::State& state) {
  const auto key = Crypto::randomArray<32>();
  const auto nonce = Crypto::randomArray<12>();
  std::uint8_t aad[11] = {};
  std::uint8_t plain[40] = {};
  // Sealed once up front, so that the loop times the opening alone.
  const auto sealed = Crypto::ChaChaPoly::seal(key, nonce, aad, plain);
  std::uint8_t out[sizeof plain];
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crypto::ChaChaPoly::open(key, nonce, aad, sealed, out));
  }
}
BENCHMARK(BM_OpenPointerMove);

BENCHMARK_MAIN();
