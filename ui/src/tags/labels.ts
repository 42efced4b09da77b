// Renaming a tag: the new name must be one no other tag has, since the trend, the
// logger's columns and the write dialog know tags by name.
import { buildTags, tagName, withLabel, type RegisterBlock } from '../blocks/blocks';

export type RenameRead = { ok: true; blocks: RegisterBlock[]; from: string; to: string } | { ok: false; error: string };

export const MAX_TAG_NAME = 64;

/** The blocks with one tag renamed; an empty name gives the tag its default back. */
export function renameTag(blocks: readonly RegisterBlock[], blockIndex: number, tagIndex: number, text: string): RenameRead {
  const block = blocks[blockIndex];
  if (!block) return { ok: false, error: 'the block is gone' };
  const stride = buildTags([block]);
  const from = stride[tagIndex]?.name;
  if (from === undefined) return { ok: false, error: 'the tag is gone' };
  const name = text.trim();
  if (name.length > MAX_TAG_NAME) return { ok: false, error: `a name has at most ${MAX_TAG_NAME} characters` };
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f,"]/.test(name)) return { ok: false, error: 'a name holds no commas, quotes or control characters (it is a CSV column)' };
  const renamed = withLabel(block, tagIndex, { name: name === tagName(block.name, stride[tagIndex]!.address) ? '' : name });
  const next = blocks.map((b, i) => (i === blockIndex ? renamed : b));
  const to = buildTags([renamed])[tagIndex]!.name;
  const taken = buildTags(next).filter((t) => t.name === to).length > 1;
  if (taken) return { ok: false, error: `another tag is named "${to}"` };
  return { ok: true, blocks: next, from, to };
}
