/* Start-up of a Cortex-M firmware without a C library: the vector table, the copy of .data from
   flash, the zeroing of .bss, then main(). A fault ends the run through semihosting. */
#include "semihosting.h"

#include <stdint.h>

extern unsigned char _data_start[], _data_end[], _data_load[], _bss_start[], _bss_end[];
extern unsigned char _stack_top[];
int main(void);

extern const unsigned char records_end[];

/* Where the memory after the records is not empty address space (the MPS2 boards answer a read
   of it, and qemu with them), a Cortex-M3 or M4 makes it so with its MPU: 4 KB from
   `records_end` that no access may touch, so that a read past the records faults as it does at
   the end of an nRF51's flash. */
static void guard_records_end(void) {
#if defined(__ARM_ARCH_7M__) || defined(__ARM_ARCH_7EM__)
  volatile unsigned *const mpu = (volatile unsigned *)0xE000ED94;
  enum { CTRL, RNR, RBAR, RASR };
  enum { ENABLE = 1, PRIVDEFENA = 4, SIZE_4KB = 11 << 1, EXECUTE_NEVER = 1u << 28 };
  mpu[RNR] = 0;
  mpu[RBAR] = (unsigned)(uintptr_t)records_end;
  mpu[RASR] = EXECUTE_NEVER | SIZE_4KB | ENABLE; /* access permissions 0: none */
  mpu[CTRL] = PRIVDEFENA | ENABLE;
  __asm__ volatile("dsb\n\tisb");
#endif
}

static void reset(void) {
  unsigned char *from = _data_load;
  for (unsigned char *to = _data_start; to < _data_end;) *to++ = *from++;
  for (unsigned char *to = _bss_start; to < _bss_end;) *to++ = 0;
#if defined(__ARM_FP)
  /* The FPU on, for code built for the hard-float ABI. */
  *(volatile unsigned *)0xE000ED88 |= 0xFu << 20;
  __asm__ volatile("dsb\n\tisb");
#endif
  guard_records_end();
  semihosting_exit(main() == 0);
}

/* A read past the records, or any other fault. */
static void fault(void) {
  static const char words[] = "firmware: hard fault\n";
  semihosting_write(semihosting_open(":tt", 8), words, sizeof words - 1);
  semihosting_exit(0);
}

/* The stack's top, then the handlers: reset, NMI, hard fault, the configurable faults, SVCall,
   PendSV and SysTick. */
__attribute__((section(".vectors"), used)) static const uintptr_t vectors[16] = {
    (uintptr_t)_stack_top, (uintptr_t)reset, (uintptr_t)fault, (uintptr_t)fault,
    (uintptr_t)fault,      (uintptr_t)fault, (uintptr_t)fault, 0,
    0,                     0,                0,                (uintptr_t)fault,
    0,                     0,                (uintptr_t)fault, (uintptr_t)fault};
