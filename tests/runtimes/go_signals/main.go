// The library from Go through cgo, as a Go program of its users would call
// it, for signals.py.
//
// usage: go_signals MODE SCRATCH
//
// It draws in colour with the cursor hidden, writes SCRATCH/ready, then:
//
//	wait       waits, for a Ctrl+C, a SIGTERM or a Ctrl+\, which Go's
//	           runtime takes;
//	read       waits in a hidden read, for a SIGTERM;
//	notify     asks for SIGINT with signal.Notify after its first call,
//	           writes SCRATCH/notified when it comes, draws again, and
//	           waits for a SIGTERM;
//	goroutines sets the solid cursor and runs 4,000 goroutines that keep
//	           computing on their small stacks, where a signal that has no
//	           alternate stack lands, while the check stops and continues
//	           it, then waits for a SIGTERM.
package main

// #include <stdlib.h>
// #include "console.h"
import "C"

import (
	"os"
	"os/signal"
	"path/filepath"
	"runtime"
	"time"
	"unsafe"
)

func draw(text string) {
	C.con_set_foreground(15)
	C.con_set_background(1)
	C.con_set_cursor_shape(C.CON_CURSOR_HIDDEN)
	written := C.CString(text)
	C.con_write_string(written)
	C.free(unsafe.Pointer(written))
}

func main() {
	mode, scratch := os.Args[1], os.Args[2]
	ready := func() {
		part := filepath.Join(scratch, "ready.part")
		os.WriteFile(part, []byte("ready\n"), 0o644)
		os.Rename(part, filepath.Join(scratch, "ready"))
	}
	draw("drawn from Go ")
	switch mode {
	case "read":
		ready()
		prompt := C.CString("PIN: ")
		C.con_read_hidden(prompt)
	case "notify":
		interrupts := make(chan os.Signal, 1)
		signal.Notify(interrupts, os.Interrupt)
		ready()
		<-interrupts
		os.WriteFile(filepath.Join(scratch, "notified"), []byte("SIGINT\n"), 0o644)
		draw("after the interrupt ")
		for {
			time.Sleep(time.Second)
		}
	case "goroutines":
		C.con_set_cursor_shape(C.CON_CURSOR_SOLID)
		for i := 0; i < 4000; i++ {
			go func(i int) {
				for x := i; ; x = x*31 + 7 {
					if x%64 == 0 {
						runtime.Gosched()
					}
				}
			}(i)
		}
		ready()
		for {
			time.Sleep(time.Second)
		}
	default:
		ready()
		for {
			time.Sleep(time.Second)
		}
	}
}
