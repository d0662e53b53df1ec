# Cross-building libtolv for a bare-metal Cortex-M with Debian's gcc-arm-none-eabi: the C library
# alone, static, with no tools (see doc/embedded.md). TOLV_CORTEX chooses the core:
#   m0plus  Cortex-M0+ (ARMv6-M; runs on a Cortex-M0 too)
#   m3      Cortex-M3 (ARMv7-M)
#   m4f     Cortex-M4 with its single-precision FPU, hard-float ABI (ARMv7E-M)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No program can be linked before the firmware gives its start-up code and memory.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(TOLV_CORTEX m3 CACHE STRING "The Cortex-M core: m0plus, m3 or m4f")
set_property(CACHE TOLV_CORTEX PROPERTY STRINGS m0plus m3 m4f)
# try_compile() builds see the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLV_CORTEX)
if(TOLV_CORTEX STREQUAL "m0plus")
  set(tolv_cpu_flags "-mcpu=cortex-m0plus -mthumb")
elseif(TOLV_CORTEX STREQUAL "m3")
  set(tolv_cpu_flags "-mcpu=cortex-m3 -mthumb")
elseif(TOLV_CORTEX STREQUAL "m4f")
  set(tolv_cpu_flags "-mcpu=cortex-m4 -mthumb -mfpu=fpv4-sp-d16 -mfloat-abi=hard")
else()
  message(FATAL_ERROR "TOLV_CORTEX is '${TOLV_CORTEX}': m0plus, m3 or m4f")
endif()
set(CMAKE_C_FLAGS_INIT "${tolv_cpu_flags} -ffreestanding")
set(CMAKE_CXX_FLAGS_INIT "${tolv_cpu_flags} -ffreestanding")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${tolv_cpu_flags} -nostdlib -nostartfiles")
# Small code is what a part with a few KB of flash wants.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "Build type")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
