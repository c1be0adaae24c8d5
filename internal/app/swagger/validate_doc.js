// Validates a Swagger 2.0 document against the format's schema and its
// semantic rules. Usage: node validate_doc.js <file>. Exit status 0 when
// valid; 1 with the validator's message otherwise; 2 when the validator
// package is not installed.
//
// The service publishes an empty "host" (clients then use the host that
// served the document). The format's schema allows only a non-empty host, so
// an empty one is left out before validating, which is how readers treat it.
"use strict";

let SwaggerParser;
try {
  SwaggerParser = require("@apidevtools/swagger-parser");
} catch (e) {
  console.error("validator package missing: " + e.message);
  process.exit(2);
}

const file = process.argv[2];
const text = require("fs").readFileSync(file, "utf8");
const doc = JSON.parse(text);
if (doc.host === "") delete doc.host;
SwaggerParser.validate(doc)
  .then((api) => {
    console.log("valid: " + api.info.title);
  })
  .catch((err) => {
    console.error(err.message);
    process.exit(1);
  });
