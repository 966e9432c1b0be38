/* SPDX-License-Identifier: GPL-3.0-or-later */
/* The memory map: the MPS2's code memory at 0 and its RAM at 0x20000000,
   each held to what a small Cortex-M3 part has, 16 KiB of flash and 4 KiB
   of RAM, so that the link fails where the lock would not fit one. The
   stack takes what the data leave of the RAM, at least __stack_size. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 16K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 4K
}

__stack_size = 1K;

ENTRY(ResetHandler)

SECTIONS
{
  .vectors : { KEEP(*(.vectors)) } > FLASH
  .text : { *(.text .text.*) } > FLASH
  .rodata : { *(.rodata .rodata.*) } > FLASH
  .ARM.exidx : { *(.ARM.exidx .ARM.exidx.*) } > FLASH
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > FLASH
  .data : ALIGN(4) {
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > FLASH
  __data_load = LOADADDR(.data);
  .bss (NOLOAD) : ALIGN(4) {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM
  .stack (NOLOAD) : ALIGN(8) {
    . += __stack_size;
  } > RAM
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
