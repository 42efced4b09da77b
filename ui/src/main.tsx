import { render } from 'preact';
import { App } from './shell/App';
import './shell/theme.css';

render(<App />, document.getElementById('app')!);

// Marks the first frame that shows the page, for start-up measurements: two frames
// after rendering, the first one has been painted.
requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('quorvik-first-paint')));
