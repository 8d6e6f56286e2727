// A Go program that changes the terminal with the library, then ends as its
// argument says. Go ends every process without C's exit(), so the program
// gives the terminal back with con_give_back(), as the manual page shows:
// deferred in main, and before os.Exit, which runs no deferred call. With
// "bare" after the ending it does not, and shows what is left without it.
//
//	ending return|exit|panic|read [bare]
//
// read: a goroutine waits in a hidden read while main returns.
package main

// #include <stdlib.h>
// #include "console.h"
import "C"

import (
	"os"
	"time"
	"unsafe"
)

var bare = len(os.Args) > 2 && os.Args[2] == "bare"

func giveBack() {
	if !bare {
		C.con_give_back()
	}
}

func draw() {
	text := C.CString("drawn in colour ")
	defer C.free(unsafe.Pointer(text))
	C.con_set_foreground(12)
	C.con_write_string(text)
	C.con_set_cursor_shape(C.CON_CURSOR_HIDDEN)
}

func main() {
	defer giveBack()
	draw()
	switch os.Args[1] {
	case "return":
	case "exit":
		giveBack()
		os.Exit(3)
	case "panic":
		panic("an uncaught panic")
	case "read":
		prompt := C.CString("PIN: ")
		go C.con_read_hidden(prompt)
		time.Sleep(500 * time.Millisecond) // the read waits by then
	}
}
