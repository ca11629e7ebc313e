// The calls as JavaScript sees them, on the module's C interface (binding.cpp): the same runs as
// the command-line programs, with the files' bytes handed in and what the programs write handed
// back. Built into the module's glue (it runs inside the factory, beside HEAPU8 and _malloc).
//
//   convert(song, name, { program, maxdur, ...switches }) -> { status, log, output }
//     song: a Uint8Array with the file's bytes, or null when the file could not be read.
//     program: "kv2px2" (the default) or "kv2px2src". maxdur: a number, NaN or absent for the
//     default. Every other option is one of the programs' switches, named as the switch
//     without its dashes (faithful: --faithful), on when true; switches lists them.
//     output is a Uint8Array, empty unless status is 0.
//   explain(song, name, { program, maxdur, ...switches }) -> { status, out, err }
//     px2info --source SONG without a file: why the song does not convert, what passes which
//     limit and by how much and what to change (status 1), or its placed warnings (status 0).
//   inspect(file, filename, source, sourcename, { maxdur, svg, json, all }) -> { status, out, err, svg, svgs }
//     px2info on a converted file. source: the song's bytes for the fidelity report
//     (px2info --source), or null for the listing (px2info FILE). svg asks for the pictures
//     (--svg), json for out as JSON (--json). svgs holds every song's picture, svg the first
//     (empty unless asked for and drawn).
//   convertedKind(file) -> "kv2px2", "kv2px2src" or "": which program writes a file like these
//     bytes, told by their content as px2info tells them.
//   sound(file, source, sourcename) -> SOUND, or null when the file holds no song to play
//     A converted file read for its renders, with its song (source, or null) for the song's
//     side: px2info --wav's renders, and stretches of them to play. Sides are 'song' and
//     'file'; songs count from 1, frames (50 a second) from 0. SOUND holds module memory until
//     its release():
//       songs: the file's songs. has(song, side); frames(song, side): how many frames the
//       render holds (at most ten minutes); played(song, side): how many the side plays.
//       wav(song, side) -> a Uint8Array: the WAV file px2info --wav writes of the side.
//       cursor(song, side, from) -> CURSOR: a render from frame from on, whose
//         render(frames) -> an Int16Array gives the next frames' samples (882 a frame, 44,100
//         a second) and release() gives back its memory, before its SOUND's.
//   longestDuration(program), defaultMaxdur, maxSongFileSize: the limits the page shows.
//   switches: the names of the switches convert takes.
// Arguments of the wrong kind, and options of no known name, are refused with a TypeError
// before the module is called.

{
  const programnames = [];
  const switchnames = [];
  const decoder = new TextDecoder();

  const isbytes = (value) => value instanceof Uint8Array;
  const isabsent = (value) => value === null || value === undefined;

  function text(value, what) {
    if (typeof value !== 'string') throw new TypeError(`The ${what} must be a string`);
    return value;
  }

  function programindex(name) {
    const index = programnames.indexOf(text(name, 'program'));
    if (index < 0) {
      throw new TypeError(`Unknown program "${name}": ${programnames.join(' or ')}`);
    }
    return index;
  }

  // The options object's names, each refused unless known holds it. (The glue's minifier
  // does not keep a destructuring loop variable: the loops here take plain ones.)
  function optionnames(options, known) {
    if (typeof options !== 'object' || options === null) {
      throw new TypeError('The options must be an object');
    }
    const names = Object.keys(options);
    for (const name of names) {
      if (!known.includes(name)) {
        throw new TypeError(`Unknown option "${name}": ${known.join(', ')}`);
      }
    }
    return names;
  }

  // The switches that are on, one bit each, as kvconvert takes them.
  function switchbits(options) {
    let bits = 0;
    switchnames.forEach((name, index) => {
      if (options[name]) bits |= 1 << index;
    });
    return bits >>> 0;
  }

  // The arguments of one call, copied into the module's memory and freed after it. Each is
  // handed over as its address and its length in bytes.
  class Arguments {
    constructor() { this.blocks = []; }

    allocate(size) {
      const address = _malloc(Math.max(size, 1));
      if (!address) throw new RangeError('The converter is out of memory');
      this.blocks.push(address);
      return address;
    }

    bytes(array) {
      if (array === null) return [0, 0];
      const address = this.allocate(array.length);
      HEAPU8.set(array, address);
      return [address, array.length];
    }

    text(value) {
      const size = lengthBytesUTF8(value);
      const address = this.allocate(size + 1);
      stringToUTF8(value, address, size + 1);
      return [address, size];
    }

    free() {
      for (const address of this.blocks) _free(address);
    }
  }

  function witharguments(use) {
    const args = new Arguments();
    try {
      return use(args);
    } finally {
      args.free();
    }
  }

  // fill(args) runs the program and returns its Outputs; read(outputs) makes the result of them.
  function runprogram(fill, read) {
    return witharguments((args) => {
      const outputs = fill(args);
      try {
        return read(outputs);
      } finally {
        _kvrelease(outputs);
      }
    });
  }

  function partbytes(outputs, part) {
    const address = _kvpartdata(outputs, part);
    return HEAPU8.slice(address, address + _kvpartsize(outputs, part));
  }

  function parttext(outputs, part) {
    const address = _kvpartdata(outputs, part);
    return decoder.decode(HEAPU8.subarray(address, address + _kvpartsize(outputs, part)));
  }

  // The song's name checked, and the conversion's options as kvconvert and kvexplain take
  // them: the program's index, maxdur and the switches' bits.
  function conversionarguments(name, options) {
    text(name, 'song\'s name');
    optionnames(options, ['program', 'maxdur', ...switchnames]);
    const index = programindex(options.program ?? 'kv2px2');
    return [index, Number(options.maxdur ?? Number.NaN), switchbits(options)];
  }

  Module['convert'] = (song, name, options = {}) => {
    const unreadable = isabsent(song);
    if (!unreadable && !isbytes(song)) {
      throw new TypeError('The song must be a Uint8Array, or null for an unreadable file');
    }
    const converting = conversionarguments(name, options);
    return runprogram(
      (args) => _kvconvert(...args.bytes(unreadable ? null : song), unreadable ? 1 : 0,
                           ...args.text(name), ...converting),
      (outputs) => ({
        status: _kvstatus(outputs),
        log: parttext(outputs, 0),
        output: partbytes(outputs, 1),
      }));
  };

  Module['explain'] = (song, name, options = {}) => {
    if (!isbytes(song)) throw new TypeError('The song must be a Uint8Array');
    const converting = conversionarguments(name, options);
    return runprogram(
      (args) => _kvexplain(...args.bytes(song), ...args.text(name), ...converting),
      (outputs) => ({
        status: _kvstatus(outputs),
        out: parttext(outputs, 0),
        err: parttext(outputs, 1),
      }));
  };

  Module['inspect'] = (file, filename, source, sourcename, options = {}) => {
    if (!isbytes(file)) throw new TypeError('The file must be a Uint8Array');
    const hassource = !isabsent(source);
    if (hassource && !isbytes(source)) {
      throw new TypeError('The source song must be a Uint8Array, or null for the listing');
    }
    text(filename, 'file\'s name');
    text(sourcename, 'source song\'s name');
    optionnames(options, ['maxdur', 'svg', 'json', 'all']);
    const { maxdur = Number.NaN, svg = false, json = false, all = false } = options;
    return runprogram(
      (args) => _kvinspect(...args.bytes(file), ...args.text(filename), hassource ? 1 : 0,
                           ...args.bytes(hassource ? source : null), ...args.text(sourcename),
                           Number(maxdur), svg ? 1 : 0, json ? 1 : 0, all ? 1 : 0),
      (outputs) => {
        const svgs = [];
        for (let part = 2; part < _kvpartcount(outputs); ++part) svgs.push(parttext(outputs, part));
        return {
          status: _kvstatus(outputs),
          out: parttext(outputs, 0),
          err: parttext(outputs, 1),
          svg: svgs.length ? svgs[0] : '',
          svgs,
        };
      });
  };

  Module['convertedKind'] = (file) => {
    if (!isbytes(file)) throw new TypeError('The file must be a Uint8Array');
    return programnames[witharguments((args) => _kvconvertedkind(...args.bytes(file)))] ?? '';
  };

  const sides = ['song', 'file'];
  function sideindex(side) {
    const index = sides.indexOf(side);
    if (index < 0) throw new TypeError(`Unknown side "${side}": song or file`);
    return index;
  }

  function songindex(song) {
    if (!Number.isInteger(song)) throw new TypeError('The song must be a whole number');
    return song - 1;
  }

  function frameindex(frame, what) {
    if (!Number.isInteger(frame) || frame < 0) throw new TypeError(`The ${what} must be a whole number of frames`);
    return Math.min(frame, 0x7FFFFFFF);
  }

  Module['sound'] = (file, source = null, sourcename = '') => {
    if (!isbytes(file)) throw new TypeError('The file must be a Uint8Array');
    const hassource = !isabsent(source);
    if (hassource && !isbytes(source)) {
      throw new TypeError('The source song must be a Uint8Array, or null for the file alone');
    }
    text(sourcename, 'source song\'s name');
    const handle = witharguments((args) => _kvsound(...args.bytes(file), hassource ? 1 : 0,
      ...args.bytes(hassource ? source : null), ...args.text(sourcename)));
    if (!handle) return null;
    let released = false;
    const live = () => {
      if (released) throw new TypeError('The sound has been released');
      return handle;
    };
    const cursors = new Set();
    return {
      songs: _kvsoundsongs(handle),
      has: (song, side) => _kvsoundhas(live(), songindex(song), sideindex(side)) !== 0,
      frames: (song, side) => _kvsoundframes(live(), songindex(song), sideindex(side)),
      played: (song, side) => _kvsoundplayed(live(), songindex(song), sideindex(side)),
      wav: (song, side) => runprogram(
        () => _kvsoundwav(live(), songindex(song), sideindex(side)),
        (outputs) => partbytes(outputs, 0)),
      cursor: (song, side, from = 0) => {
        const cursor = _kvcursor(live(), songindex(song), sideindex(side), frameindex(from, 'first frame'));
        if (!cursor) throw new RangeError(`Song ${song} has no ${side} side to play`);
        cursors.add(cursor);
        return {
          render: (frames) => {
            if (!cursors.has(cursor)) throw new TypeError('The cursor has been released');
            _kvcursorrender(cursor, frameindex(frames, 'number of frames'));
            const address = _kvcursorsamples(cursor);
            const count = _kvcursorsamplecount(cursor);
            return HEAP16.slice(address >> 1, (address >> 1) + count);
          },
          release: () => {
            if (cursors.delete(cursor)) _kvcursorrelease(cursor);
          },
        };
      },
      release: () => {
        if (released) return;
        for (const cursor of cursors) _kvcursorrelease(cursor);
        cursors.clear();
        released = true;
        _kvsoundrelease(handle);
      },
    };
  };

  Module['longestDuration'] = (program) => _kvlongestduration(programindex(program));

  addOnInit(() => {
    for (let index = 0, name; (name = _kvprogramname(index)); ++index) {
      programnames.push(UTF8ToString(name));
    }
    for (let index = 0, name; (name = _kvswitchname(index)); ++index) {
      switchnames.push(UTF8ToString(name));
    }
    Module['switches'] = [...switchnames];
    Module['defaultMaxdur'] = _kvdefaultmaxdur();
    Module['maxSongFileSize'] = _kvmaxsongfilesize();
  });
}
