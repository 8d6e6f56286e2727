// The library from Node through signal_addon.cc, for signals.py.
//
// usage: node signal_host.js ADDON MODE SCRATCH
//
// It draws in colour with the cursor hidden, writes SCRATCH/ready, then:
//   interrupt, term  waits for the Ctrl+C or SIGTERM that Node's own
//              handlers take;
//   term_read  waits in a hidden read, for a SIGTERM;
//   return     comes to the end of the script, with nothing left to wait for;
//   exit       calls process.exit(3);
//   throw      throws an exception that no code catches;
//   sigint     listens for SIGINT with process.on before its first call;
//              when one comes, writes SCRATCH/caught, writes once more with
//              the library, then SCRATCH/again, and waits for a SIGTERM;
//   sigint_once  the same with process.once, and then waits for a second
//              Ctrl+C, which no listener takes;
//   sigint_read  the same as sigint, but reads hidden after its first call and writes
//              what the read gave to SCRATCH/pin: the listener runs after
//              the read.
'use strict';
const fs = require('fs');
const path = require('path');
const [addonPath, mode, scratch] = process.argv.slice(2);
const addon = { exports: {} };
process.dlopen(addon, path.resolve(addonPath));

function mark(name) {
    fs.writeFileSync(path.join(scratch, `${name}.part`), `${process.pid} ${mode}\n`);
    fs.renameSync(path.join(scratch, `${name}.part`), path.join(scratch, name));
}

if (mode === 'sigint' || mode === 'sigint_once' || mode === 'sigint_read') {
    process[mode === 'sigint_once' ? 'once' : 'on']('SIGINT', () => {
        mark('caught');
        addon.exports.write('again from Node ');
        mark('again');
    });
}
addon.exports.draw('drawn from Node ');
mark('ready');
if (mode === 'term_read') {
    addon.exports.readHidden('PIN: ');
} else if (mode === 'sigint_read') {
    fs.writeFileSync(path.join(scratch, 'pin'), `${addon.exports.readHidden('PIN: ')}\n`);
    setInterval(() => {}, 1000);
} else if (mode === 'exit') {
    process.exit(3);
} else if (mode === 'throw') {
    throw new Error('an uncaught exception');
} else if (mode !== 'return') {
    setInterval(() => {}, 1000);
}
