// Runs the glTF validator on one .gltf or .glb file, the files it names read from its folder.
// Usage: node validate_gltf.js MODULES_FOLDER FILE
// Prints "errors E warnings W" and then each error and warning, one a line; exits 0 without
// errors, 1 with errors, 2 when the file or the validator cannot be used.
"use strict";
const fs = require("fs");
const path = require("path");

if (process.argv.length !== 4) {
  console.error("usage: node validate_gltf.js MODULES_FOLDER FILE");
  process.exit(2);
}
const modules = process.argv[2];
const file = process.argv[3];
let validator;
try {
  validator = require(path.join(path.resolve(modules), "gltf-validator"));
} catch (error) {
  console.error("cannot load gltf-validator from " + modules + ": " + error.message);
  process.exit(2);
}

const folder = path.dirname(path.resolve(file));
validator
  .validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.resolve(folder, decodeURIComponent(uri)), (error, data) => {
          if (error) reject(error.toString());
          else resolve(new Uint8Array(data));
        });
      }),
  })
  .then(
    (report) => {
      const issues = report.issues;
      console.log("errors " + issues.numErrors + " warnings " + issues.numWarnings);
      for (const message of issues.messages)
        if (message.severity <= 1)
          console.log(message.code + " " + (message.pointer || "") + " " + message.message);
      process.exit(issues.numErrors === 0 ? 0 : 1);
    },
    (error) => {
      console.error("the validator refused the file: " + error);
      process.exit(2);
    }
  );
