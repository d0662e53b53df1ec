/* A Cortex-M firmware: code and constants in FLASH, data and stack in RAM. board.ld, written by
   the build for the board, gives both regions, and `records_size` and `records_end`: where the
   host stores the records' size (a word of RAM below the RAM region) and where they end. */
INCLUDE board.ld

SECTIONS
{
  .text : {
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
  } > FLASH
  /* A firmware without static constructors, unwinding or exceptions has none of these. */
  .init_array : { *(.init_array*) } > FLASH
  ASSERT(SIZEOF(.init_array) == 0, "static constructors: libtolv must need none")
  .ARM.exidx : { *(.ARM.exidx*) } > FLASH

  .data : {
    _data_start = .;
    *(.data .data.*)
    _data_end = .;
  } > RAM AT > FLASH
  _data_load = LOADADDR(.data);
  .bss (NOLOAD) : {
    _bss_start = .;
    *(.bss .bss.* COMMON)
    _bss_end = .;
  } > RAM
  _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
