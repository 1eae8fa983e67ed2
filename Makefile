# Entry points for people and CI. Everything below goes through CMake presets (CMakePresets.json).
JOBS ?= $(shell nproc)
TOOL := build/release/tools/asset_compiler/tarnwick_asset_compiler
KTX_TOOL := build/release/tools/ktx/tarnwick_ktx
DEMO_PICTURE := samples/horse.png
FUZZ_SECONDS ?= 60

.PHONY: deps release demo test test-release test-asan test-scalar bench fuzz package clean

deps:
	@./scripts/install_deps.sh

build/release/CMakeCache.txt: | deps
	cmake --preset release

release: deps build/release/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

demo: release
	@mkdir -p build/demo
	$(TOOL) $(DEMO_PICTURE) build/demo/horse_bc7.ktx --format bc7
	$(TOOL) $(DEMO_PICTURE) build/demo/horse_astc.ktx --format astc
	$(TOOL) $(DEMO_PICTURE) build/demo/horse_bc7_srgb_mips.ktx --format bc7 --mips full --colorspace srgb
	$(TOOL) $(DEMO_PICTURE) build/demo/horse_bc7_srgb_mips_zstd.ktx2 --format bc7 --mips full --colorspace srgb --container ktx2 --zstd 19
	@ls -l build/demo/*.ktx build/demo/*.ktx2
	$(KTX_TOOL) compare $(DEMO_PICTURE) build/demo/horse_bc7.ktx
	$(KTX_TOOL) compare $(DEMO_PICTURE) build/demo/horse_astc.ktx
	$(KTX_TOOL) info build/demo/horse_bc7_srgb_mips.ktx
	$(KTX_TOOL) info build/demo/horse_bc7_srgb_mips_zstd.ktx2

test-release: release
	ctest --preset release -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# The BC7 encoder without SIMD intrinsics: its tests and golden hashes, so the plain path stays
# identical to the SSE2 one.
test-scalar: deps
	cmake --preset scalar
	cmake --build --preset scalar -j $(JOBS)
	ctest --preset scalar -j $(JOBS)

test: test-release test-asan test-scalar

bench: release
	./scripts/run_benchmarks.sh

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	./scripts/run_fuzzers.sh $(FUZZ_SECONDS)

# The Debian package of the Release build: build/release/tarnwick-asset-compiler_<version>_amd64.deb
package: release
	cmake --build --preset release --target package

clean:
	rm -rf build
