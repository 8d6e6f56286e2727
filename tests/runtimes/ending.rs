// A Rust program that changes the terminal with the library, then ends as
// its argument says. Rust's own endings (a return from main, process::exit,
// a panic that unwinds) end through C's exit(), where the library gives the
// terminal back by itself. Built with -C panic=abort, a panic aborts the
// process instead: the panic hook gives the terminal back first, as the
// manual page shows. Rust leaves INT and TERM at their defaults, where the
// library's handlers give the terminal back before the signal ends the
// process.
//
//     ending return|exit|panic|thread_panic|threads|abort
//     ending wait|read SCRATCH
//
// wait draws, writes SCRATCH/ready and waits for a signal; read does the
// same in a hidden read.
use std::os::raw::{c_char, c_int};

#[link(name = "console")]
extern "C" {
    fn con_set_foreground(colour: c_int);
    fn con_set_cursor_shape(shape: c_int);
    fn con_write_string(text: *const c_char);
    fn con_give_back();
    fn con_read_hidden(prompt: *const c_char) -> *const c_char;
}

const CURSOR_HIDDEN: c_int = 0;

fn draw(text: &str) {
    let text = std::ffi::CString::new(text).unwrap();
    unsafe {
        con_set_foreground(12);
        con_write_string(text.as_ptr());
        con_set_cursor_shape(CURSOR_HIDDEN);
    }
}

fn main() {
    std::panic::set_hook(Box::new(|info| {
        eprintln!("{}", info);
        unsafe { con_give_back() };
    }));
    draw("drawn in colour ");
    match std::env::args().nth(1).as_deref() {
        Some("exit") => std::process::exit(3),
        Some("panic") | Some("abort") => panic!("an uncaught panic"),
        Some("thread_panic") => {
            let worker = std::thread::spawn(|| {
                draw("thread ");
                panic!("a panic in a thread")
            });
            assert!(worker.join().is_err());
            draw("joined ");
        }
        Some("threads") => {
            let workers: Vec<_> = (0..16)
                .map(|n| {
                    std::thread::spawn(move || {
                        for _ in 0..50 {
                            draw(&format!("{} ", n));
                        }
                    })
                })
                .collect();
            for worker in workers {
                worker.join().unwrap();
            }
        }
        Some(mode @ ("wait" | "read")) => {
            let scratch = std::env::args().nth(2).expect("a scratch folder");
            let ready = std::path::Path::new(&scratch).join("ready");
            let pid = format!("{}\n", std::process::id());
            std::fs::write(ready.with_extension("part"), pid).unwrap();
            std::fs::rename(ready.with_extension("part"), &ready).unwrap();
            if mode == "read" {
                let prompt = std::ffi::CString::new("PIN: ").unwrap();
                unsafe { con_read_hidden(prompt.as_ptr()) };
            }
            loop {
                std::thread::sleep(std::time::Duration::from_secs(1));
            }
        }
        _ => {}
    }
}
