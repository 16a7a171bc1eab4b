// Checks an OpenAPI document beyond what its own schema says:
//  - the document against the OpenAPI schema of its version, and that every
//    $ref leads somewhere (@seriousme/openapi-schema-validator);
//  - every operation has an operationId, and no two share one;
//  - every example of a parameter or a request or response body is valid
//    for its schema, so that a reader can trust them.
// Usage: node validate.js DOCUMENT (the packages come from NODE_PATH or
// from node_modules beside this file).
'use strict';

const path = require('node:path');
const { pathToFileURL } = require('node:url');

const METHODS = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];

async function main(file) {
  const { Validator } = await import(
    pathToFileURL(require.resolve('@seriousme/openapi-schema-validator')).href);
  const validator = new Validator();
  const result = await validator.validate(path.resolve(file));
  if (!result.valid) {
    return [JSON.stringify(result.errors, null, 2)];
  }
  const document = validator.resolveRefs();
  return [...operationProblems(document), ...exampleProblems(document)];
}

function* operations(document) {
  for (const [route, item] of Object.entries(document.paths ?? {})) {
    for (const method of METHODS) {
      if (item[method]) {
        yield { name: `${method.toUpperCase()} ${route}`, item, operation: item[method] };
      }
    }
  }
}

function operationProblems(document) {
  const problems = [];
  const seen = new Map();
  for (const { name, operation } of operations(document)) {
    const id = operation.operationId;
    if (!id) {
      problems.push(`${name}: no operationId`);
    } else if (seen.has(id)) {
      problems.push(`${name}: operationId ${id} is also ${seen.get(id)}'s`);
    } else {
      seen.set(id, name);
    }
  }
  return problems;
}

// Each example with the schema it must satisfy and where it stands.
function* examples(document) {
  function* ofMedia(where, content) {
    for (const [type, media] of Object.entries(content ?? {})) {
      if ('example' in media) {
        yield { where: `${where} ${type} example`, schema: media.schema, value: media.example };
      }
      for (const [name, example] of Object.entries(media.examples ?? {})) {
        const at = `${where} ${type} example ${name}`;
        yield { where: at, schema: media.schema, value: example.value };
      }
    }
  }
  for (const { name, item, operation } of operations(document)) {
    for (const parameter of [...(item.parameters ?? []), ...(operation.parameters ?? [])]) {
      if ('example' in parameter) {
        const at = `${name} parameter ${parameter.name}`;
        yield { where: at, schema: parameter.schema, value: parameter.example };
      }
    }
    yield* ofMedia(`${name} request`, operation.requestBody?.content);
    for (const [status, response] of Object.entries(operation.responses ?? {})) {
      yield* ofMedia(`${name} ${status}`, response.content);
    }
  }
}

function exampleProblems(document) {
  // The dialect of OpenAPI 3.1 is JSON Schema 2020-12 plus a few keywords of
  // its own (discriminator, xml, externalDocs), which only annotate.
  const Ajv2020 = require('ajv/dist/2020').default;
  const addFormats = require('ajv-formats').default;
  const ajv = new Ajv2020({ allErrors: true, strict: false });
  addFormats(ajv);
  const problems = [];
  let count = 0;
  for (const { where, schema, value } of examples(document)) {
    count++;
    if (!schema) {
      problems.push(`${where}: no schema to check it against`);
      continue;
    }
    const validate = ajv.compile(schema);
    if (!validate(value)) {
      problems.push(`${where}: ${ajv.errorsText(validate.errors)}`);
    }
  }
  console.log(`${count} examples checked against their schemas`);
  return problems;
}

if (process.argv.length !== 3) {
  console.error('usage: node validate.js DOCUMENT');
  process.exit(2);
}
main(process.argv[2]).then(
  (problems) => {
    for (const problem of problems) {
      console.error(problem);
    }
    if (problems.length > 0) {
      console.error(`${process.argv[2]}: ${problems.length} problem(s)`);
      process.exit(1);
    }
    console.log(`${process.argv[2]}: valid`);
  },
  (error) => {
    console.error(error);
    process.exit(1);
  });
