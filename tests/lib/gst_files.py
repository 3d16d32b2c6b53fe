"""Reads the return files back as a person's tools would: each JSON file
checked against our schema, each CSV read with the csv module.

    gst_files.py <schema dir> <file>...   prints {"<name>": {...}} as JSON
"""
import csv
import io
import json
import os
import sys

import jsonschema


def main():
    schemas = sys.argv[1]
    out = {}
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        raw = open(path, 'rb').read()
        if name.endswith('.json'):
            kind = 'gstr1' if name.startswith('GSTR1') else 'gstr3b'
            schema = json.load(open(os.path.join(schemas, kind + '.schema.json'), encoding='utf-8'))
            doc = json.loads(raw.decode('utf-8'))
            errors = [e.message for e in jsonschema.Draft202012Validator(schema).iter_errors(doc)]
            out[name] = {'errors': errors, 'bom': raw.startswith(b'\xef\xbb\xbf')}
        else:
            text = raw.decode('utf-8-sig')
            rows = list(csv.reader(io.StringIO(text, newline='')))
            out[name] = {'rows': rows, 'bom': raw.startswith(b'\xef\xbb\xbf'),
                         'crlf': b'\r\n' in raw and raw.count(b'\n') == raw.count(b'\r\n')}
    print(json.dumps(out))


main()
