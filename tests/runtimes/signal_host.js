// The library from Node through signal_addon.cc, for signals.py.
//
// usage: node signal_host.js ADDON MODE SCRATCH
//
// It draws in colour with the cursor hidden, writes SCRATCH/ready, then
// waits for the Ctrl+C (interrupt) or SIGTERM (term) that Node's own
// handlers take.
'use strict';
const fs = require('fs');
const path = require('path');
const [addonPath, mode, scratch] = process.argv.slice(2);
const addon = { exports: {} };
process.dlopen(addon, path.resolve(addonPath));
addon.exports.draw('drawn from Node ');
fs.writeFileSync(path.join(scratch, 'ready.part'), `${process.pid} ${mode}\n`);
fs.renameSync(path.join(scratch, 'ready.part'), path.join(scratch, 'ready'));
setInterval(() => {}, 1000);
