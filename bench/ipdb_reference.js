// The .ipdb format's official JavaScript reader on the same addresses as bench_ipdb:
// opens the file, warms up, then times passes over the address list in this process and
// prints the best pass's CPU nanoseconds per lookup (the process's user and system time,
// as bench_ipdb measures its own, so a loaded machine moves both alike), the open time
// in microseconds and the count of addresses found.
//   node ipdb_reference.js IPIP_IPDB_MODULE DATABASE ADDRESS_FILE PASSES
'use strict';
const fs = require('fs');
const [moduleDir, dbFile, addressFile, passesText] = process.argv.slice(2);
const ipdb = require(moduleDir);
const addresses = fs.readFileSync(addressFile, 'utf8').split('\n').filter(Boolean);
const passes = Number(passesText) || 5;

const t0 = process.hrtime.bigint();
const city = new ipdb.City(dbFile);
const openUs = Number(process.hrtime.bigint() - t0) / 1000;

let found = 0;
function pass() {
    for (const ip of addresses) {
        try {
            if (city.find(ip, 'CN')) ++found;
        } catch (e) {
            // an address the database does not hold
        }
    }
}
pass();
pass();
const cpuNs = () => {
    const u = process.cpuUsage();
    return (u.user + u.system) * 1000;
};
let best = Infinity;
for (let i = 0; i < passes; ++i) {
    const start = cpuNs();
    pass();
    best = Math.min(best, (cpuNs() - start) / addresses.length);
}
console.log(`${best.toFixed(1)} ${openUs.toFixed(0)} ${found}`);
